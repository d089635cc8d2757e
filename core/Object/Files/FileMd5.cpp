/*
 * Feeds a file's bytes into an MD5 context piece by piece. Progress reports, cancellation and
 * pauses between pieces are optional.
 */
#include "Object/Files/FileMd5.h"

#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/Md5.h"
#include "Object/Progress/ProgressUpdater.h"
#include "Object/Threads/Thread.h"

#include <algorithm>
#include <vector>

namespace Corvane
{

namespace
{

constexpr int64_t pieceSize = 131072;

} // namespace

bool ComputeFileMd5WithProgress(const std::string& path, unsigned char digest[16], ProgressUpdater* progress,
                                int pauseMs)
{
    try
    {
        Md5::Context context;
        Md5::Init(context);

        BinaryFileRead file;
        if (!file.Open(path))
            return false;

        std::vector<unsigned char> buffer(static_cast<size_t>(pieceSize));
        int64_t remaining = file.GetSize();
        // The cancel flag is checked before each piece. A cancelled run finishes the piece in
        // hand, then falls through to Final and returns true.
        while (remaining > 0 && (progress == nullptr || !progress->cancelRequested.load()))
        {
            // Only the last piece is shorter: a 300000-byte file is read as 131072, 131072, then
            // 37856 bytes.
            const auto piece = static_cast<size_t>(std::min(remaining, pieceSize));
            if (!file.Read(buffer.data(), piece))
                return false;
            Md5::Update(context, buffer.data(), static_cast<std::uint32_t>(piece));
            remaining -= static_cast<int64_t>(piece);

            if (progress != nullptr)
                progress->SetProgress(progress->current + piece);
            if (pauseMs > 0)
                Thread::Sleep(pauseMs);
        }

        file.Close();
        // Final is reached only after the loop, so every early false return leaves the digest
        // untouched.
        Md5::Final(digest, context);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace Corvane
