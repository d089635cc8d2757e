#pragma once

#include <string>

namespace Corvane
{

class ProgressUpdater;

/** Computes the MD5 digest of a file, reporting progress and watching for cancellation.

    The file is read in pieces of 128 KiB. With a progress updater, each piece adds its size to the
    amount done and reports the fraction of the total that the caller set beforehand; reading stops
    before the next piece once its cancel flag is set, and the digest then covers only the bytes read
    (the caller tells a cancelled run by its flag). pauseMs above 0 sleeps that long after each piece,
    to leave the storage to others.

    Returns false when the file cannot be opened or read completely; the digest is then untouched.
*/
bool ComputeFileMd5WithProgress(const std::string& path, unsigned char digest[16], ProgressUpdater* progress,
                                int pauseMs);

} // namespace Corvane
