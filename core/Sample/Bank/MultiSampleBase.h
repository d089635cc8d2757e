#pragma once

#include "Sample/Format/SampleObjectId.h"

#include <string>
#include <utility>
#include <vector>

namespace Corvane
{

class SampleBankBase;
class SampleBase;

/** One key zone of a multisample: the sample it plays and how. Choosing the zone for a note from
    its bottom and top keys is the caller's work.
*/
class MultiSampleKeyZoneBase
{
public:
    virtual ~MultiSampleKeyZoneBase() = default;

    virtual int GetTune() const = 0; // tenths
    virtual int GetRootKey() const = 0;
    virtual int GetBottomKey() const = 0;
    virtual int GetTopKey() const = 0;
    virtual bool GetFlag() const = 0;
    virtual std::pair<float, float> GetLevelPair() const = 0;
    int GetParameter1() const { return GetParameter(0); }
    int GetParameter2() const { return GetParameter(1); }
    int GetParameter3() const { return GetParameter(2); }
    int GetParameter4() const { return GetParameter(3); }
    int GetParameter5() const { return GetParameter(4); }
    int GetParameter6() const { return GetParameter(5); }
    int GetParameter7() const { return GetParameter(6); }
    virtual int GetChannelSelect() const = 0; // 0 both, 1 left, 2 right
    virtual bool HasParameters() const = 0;

    /** The sample the zone plays, or null. */
    SampleBase* sample = nullptr;

protected:
    /** The parameter of index 0 to 6, rounded to a whole number. */
    virtual int GetParameter(int index) const = 0;
};

/** A multisample: key zones by index, found by the voice models through the UUID of the
    multisample.
*/
class MultiSampleBase
{
public:
    virtual ~MultiSampleBase() = default;

    virtual std::string GetName() const = 0;
    virtual std::string GetOriginName() const = 0;
    virtual int GetNumKeyZones() const = 0;
    virtual MultiSampleKeyZoneBase* GetKeyZone(int index) = 0;
    virtual bool IsAvailable() const { return true; }

    /** The derived id: the bank's origin and number with content type 2 and this index. */
    virtual SampleObjectId GetObjectId() const;
    virtual int GetAttribute() const = 0;

    /** The key zone whose bottom and top keys hold the key, or null (no zones, or a negative key).
        The zones are sorted by key: the search starts at the zone the key's share of the key range
        points to and goes outward from there, and the first match wins.
    */
    MultiSampleKeyZoneBase* FindKeyZone(int key);

    /** The zone index FindKeyZone looks at first for a key (0 to the number of zones - 1). */
    static int GuessKeyZoneIndex(int key, int numKeyZones);

    /** Whether the multisample's bank offers playback; false without a bank. */
    bool OffersPlayback() const;

    /** The product's answer for the multisample's bank (SampleBankBase::IsSampleBankEnabled); false
        without a bank.
    */
    bool IsBankEnabled() const;

    SampleBankBase* GetBank() const { return bank; }
    int GetIndex() const { return index; }
    const std::vector<std::string>& GetLabels() const { return labels; }

protected:
    SampleBankBase* bank = nullptr;
    int index = 0;
    std::vector<std::string> labels;
};

} // namespace Corvane
