/*
 * Converts between KB/s and whole 1x steps and sets a burn's speed through DriveSpeeds, which
 * ControlSpeeds implements over the burning control. Each request is a whole number of steps
 * turned back into KB/s. In chooseWriteSpeed the disc's class goes before the rule, and the kept
 * factor comes from the drive's report after the last request.
 */
#include "engine/WriteSpeed.h"

#include "burner/MCDBControl.h"

#include <cfenv>
#include <cmath>

namespace engine {

qint64 roundHalfEven(double v)
{
    // nearbyint rounds in the current mode, which is to nearest with ties
    // to even unless somebody changed it.
    const int old = std::fegetround();
    if (old != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    if (old != FE_TONEAREST)
        std::fesetround(old);
    return static_cast<qint64>(r);
}

int factorOf(double kbs)
{
    return static_cast<int>(roundHalfEven(kbs / kSpeedStep));
}

int speedOf(int factor)
{
    // 4 steps are 705.84, asked as 706; factorOf(706) is 4 again.
    return static_cast<int>(roundHalfEven(factor * kSpeedStep));
}

int ControlSpeeds::maxWriteSpeed()
{
    return m_control.MaxWriteSpeed();
}

int ControlSpeeds::setSpeed(int kbs)
{
    m_control.SetDeviceSpeed(kbs, kbs);
    return m_control.WriteSpeed();
}

WriteSpeedChoice chooseWriteSpeed(discplan::MediaClass mediaClass, SpeedRule rule, int keptFactor, DriveSpeeds& drive)
{
    using discplan::MediaClass;
    WriteSpeedChoice c;
    int reported = 0;
    if (mediaClass == MediaClass::DVD || mediaClass == MediaClass::DVDDL) {
        reported = drive.setSpeed(speedOf(mediaClass == MediaClass::DVD ? 4 : 2));
        c.shownKBs = reported;
    } else if (rule == SpeedRule::KeptFactor && keptFactor != 0) {
        // Set as kept, without asking what the drive made of it.
        reported = drive.setSpeed(speedOf(keptFactor));
        c.shownKBs = keptFactor * kSpeedStep;
    } else {
        // The maximum is rounded to a whole step first: 8467 gives 48 steps, so 8470 is asked.
        reported = drive.setSpeed(speedOf(factorOf(drive.maxWriteSpeed())));
        c.shownKBs = reported;
        // The second report replaces the 0; if it is 0 too, factor ends as 0 while shownKBs holds
        // the kept speed (8 steps: 1411.68).
        if (rule == SpeedRule::DriveMaximum && reported == 0 && keptFactor > 0) {
            reported = drive.setSpeed(speedOf(keptFactor));
            c.shownKBs = keptFactor * kSpeedStep;
        }
    }
    c.factor = factorOf(reported);
    return c;
}

int chooseOfferedSpeed(OfferedSpeed chosen, KeptSpeed rule, int kept, DriveSpeeds& drive)
{
    if (chosen.highest)
        return kept;
    const bool stepsKnown = chosen.factor > 0 && chosen.factor < 1000;
    const int reported = drive.setSpeed(speedOf(stepsKnown ? chosen.factor : factorOf(drive.maxWriteSpeed())));
    return rule == KeptSpeed::WhatTheDriveTook ? factorOf(reported) : chosen.factor;
}

} // namespace engine
