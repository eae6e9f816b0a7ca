#pragma once

#include "engine/ListingRules.h"

#include <QtGlobal>

class MCDBControl;

// The write speed of a burn: speeds in steps of 176.46 KB/s ("1x"), and the
// speed a burn asks of the drive by the class of its disc.
namespace engine {

constexpr double kSpeedStep = 176.46; // KB/s of 1x

// Rounds to the nearest whole number, an exact half to the even neighbour
// (on the double as it is, as every speed conversion here does).
qint64 roundHalfEven(double v);
// The step factor of a speed in KB/s, rounded.
int factorOf(double kbs);
// The speed in KB/s of a factor, rounded (the argument SetDeviceSpeed gets).
int speedOf(int factor);

// The drive's speeds as the choice sees them.
class DriveSpeeds {
public:
    virtual ~DriveSpeeds() = default;
    // The highest write speed the drive reports, KB/s.
    virtual int maxWriteSpeed() = 0;
    // Sets the read and the write speed to kbs and answers the write speed
    // the drive then reports (0: none).
    virtual int setSpeed(int kbs) = 0;
};

// The speeds of a burning control.
class ControlSpeeds final : public DriveSpeeds {
public:
    explicit ControlSpeeds(MCDBControl& control)
        : m_control(control)
    {
    }
    int maxWriteSpeed() override;
    int setSpeed(int kbs) override;

private:
    MCDBControl& m_control;
};

// Where a burn's speed comes from when the class of its disc sets none (a CD,
// a Blu-ray disc, no disc, a class not known).
enum class SpeedRule {
    // A backup's burn: the drive's highest speed; the factor kept from the
    // writer configuration when the drive then reports no speed.
    DriveMaximum,
    // The test burn of the writer configuration: the factor kept when there
    // is one, else the drive's highest speed.
    KeptFactor,
};

struct WriteSpeedChoice {
    // The speed the burn shows (KB/s): what the drive reports, or the kept
    // factor's speed unrounded where it was set without asking the drive.
    double shownKBs = 0;
    // The factor kept from now on: the speed the drive took, in steps.
    int factor = 0;
};

// Sets the speed of a burn on the drive: 4x for a DVD, 2x for a dual-layer
// DVD, else by the rule from the drive's highest speed and `keptFactor`.
WriteSpeedChoice chooseWriteSpeed(discplan::MediaClass mediaClass, SpeedRule rule, int keptFactor,
                                  DriveSpeeds& drive);

// A speed the user chooses among those the writer configuration offers: the
// drive's highest ("Max") or a whole number of steps (what the drive
// reported when it was asked for that many).
struct OfferedSpeed {
    bool highest = false;
    int factor = 0;
};

// What a chosen speed leaves kept for the burns to come.
enum class KeptSpeed {
    // The speed the drive took once set, in steps.
    WhatTheDriveTook,
    // The number of steps chosen.
    TheNumberChosen,
};

// Sets a chosen speed on the drive and answers the factor kept from then on:
// "Max" asks nothing and keeps `kept`; a number of steps the drive has no
// speed for (none, or 1000 and more) sets the drive's highest speed.
int chooseOfferedSpeed(OfferedSpeed chosen, KeptSpeed rule, int kept, DriveSpeeds& drive);

} // namespace engine
