// The speed a burn asks of the drive: by the class of its disc, and where the
// class sets none by the rule of the burn (a backup's or the writer
// configuration's test), the drive's highest speed and the factor kept.

#include "engine/WriteSpeed.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using engine::SpeedRule;
using discplan::MediaClass;

namespace {

// A drive that takes what it is asked up to its highest speed, unless it
// answers a setting otherwise, or reports no speed at all.
class Drive : public engine::DriveSpeeds {
public:
    int max = 22160;
    bool reportsNone = false;
    std::map<int, int> answers;
    std::vector<int> asked;
    int maxAsked = 0;

    int maxWriteSpeed() override
    {
        ++maxAsked;
        return max;
    }
    int setSpeed(int kbs) override
    {
        asked.push_back(kbs);
        if (reportsNone)
            return 0;
        const auto a = answers.find(kbs);
        return a != answers.end() ? a->second : std::min(kbs, max);
    }
};

} // namespace

TEST(WriteSpeed, ByTheClassOfTheDiscElseByTheRuleOfTheBurn)
{
    struct Case {
        const char* name;
        MediaClass cls;
        SpeedRule rule;
        int kept;
        int max;
        bool reportsNone;
        std::map<int, int> answers;
        std::vector<int> asked;
        double shown;
        int factor;
    };
    const SpeedRule backup = SpeedRule::DriveMaximum;
    const SpeedRule test = SpeedRule::KeptFactor;
    const Case cases[] = {
        // 4x for a DVD, 2x for a dual-layer one, whatever the rule and the
        // factor kept; shown as the drive took it.
        {"BackupDvd", MediaClass::DVD, backup, 12, 22160, false, {}, {706}, 706, 4},
        {"BackupDvdDl", MediaClass::DVDDL, backup, 12, 22160, false, {}, {353}, 353, 2},
        {"TestDvdTakenSlower", MediaClass::DVD, test, 8, 22160, false, {{706, 700}}, {706}, 700, 4},
        {"TestDvdDl", MediaClass::DVDDL, test, 8, 22160, false, {}, {353}, 353, 2},
        {"DvdReportsNone", MediaClass::DVD, backup, 8, 22160, true, {}, {706}, 0, 0},
        // A backup: the drive's highest speed in whole steps (40 x 176.46 =
        // 7058.4); the factor kept only when the drive then reports none.
        {"BackupCd", MediaClass::CD, backup, 3, 7058, false, {}, {7058}, 7058, 40},
        {"BackupCdReportsNone", MediaClass::CD, backup, 8, 7058, true, {}, {7058, 1412}, 8 * engine::kSpeedStep, 0},
        {"BackupCdReportsNoneNoFactor", MediaClass::CD, backup, 0, 7058, true, {}, {7058}, 0, 0},
        {"BackupCdReportsNoneFactorBelowZero", MediaClass::CD, backup, -1, 7058, true, {}, {7058}, 0, 0},
        {"BackupCdFactorTakenOtherwise", MediaClass::CD, backup, 8, 7058, false, {{7058, 0}, {1412, 1300}},
         {7058, 1412}, 8 * engine::kSpeedStep, 7},
        {"BackupBluRay", MediaClass::BluRay, backup, 2, 8823, false, {}, {8823}, 8823, 50},
        {"BackupNoDisc", MediaClass::NotDetected, backup, 2, 22160, false, {}, {22234}, 22160, 126},
        {"BackupNoClass", MediaClass::Unclassed, backup, 2, 22160, false, {}, {22234}, 22160, 126},
        // The test burn: the factor kept, set without asking what the drive
        // made of it; without one the drive's highest speed.
        {"TestCdKept", MediaClass::CD, test, 8, 22160, false, {{1412, 1300}}, {1412}, 8 * engine::kSpeedStep, 7},
        {"TestCdNoFactor", MediaClass::CD, test, 0, 22160, false, {}, {22234}, 22160, 126},
        {"TestCdNoFactorReportsNone", MediaClass::CD, test, 0, 22160, true, {}, {22234}, 0, 0},
        {"TestCdKeptReportsNone", MediaClass::CD, test, 8, 22160, true, {}, {1412}, 8 * engine::kSpeedStep, 0},
        {"TestNoClass", MediaClass::Unclassed, test, 3, 22160, false, {}, {529}, 3 * engine::kSpeedStep, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drive d;
        d.max = c.max;
        d.reportsNone = c.reportsNone;
        d.answers = c.answers;
        const engine::WriteSpeedChoice got = engine::chooseWriteSpeed(c.cls, c.rule, c.kept, d);
        EXPECT_EQ(d.asked, c.asked);
        EXPECT_DOUBLE_EQ(got.shownKBs, c.shown);
        EXPECT_EQ(got.factor, c.factor);
        // The highest speed is asked only where it is used.
        const bool usesMax =
            c.cls != MediaClass::DVD && c.cls != MediaClass::DVDDL && !(c.rule == test && c.kept != 0);
        EXPECT_EQ(d.maxAsked, usesMax ? 1 : 0);
    }
}

// A speed chosen in the writer configuration reaches the drive as a number
// of steps, whatever an entry of its choosers reads.
TEST(WriteSpeed, AChosenSpeedIsSetByItsStepsAndKeptByItsRule)
{
    using engine::KeptSpeed;
    using engine::OfferedSpeed;
    struct Case {
        const char* name;
        OfferedSpeed chosen;
        KeptSpeed rule;
        std::map<int, int> answers;
        std::vector<int> asked;
        int kept;
    };
    const KeptSpeed took = KeptSpeed::WhatTheDriveTook;
    const KeptSpeed chosen = KeptSpeed::TheNumberChosen;
    const Case cases[] = {
        // "Max" asks the drive nothing and keeps what was kept (5).
        {"MaxTook", {true, 0}, took, {}, {}, 5},
        {"MaxChosen", {true, 16}, chosen, {}, {}, 5},
        // A number of steps is asked as such; the drive may take less.
        {"EightTook", {false, 8}, took, {}, {1412}, 8},
        {"EightChosen", {false, 8}, chosen, {}, {1412}, 8},
        {"SixteenTakenSlowerTook", {false, 16}, took, {{2823, 706}}, {2823}, 4},
        {"SixteenTakenSlowerChosen", {false, 16}, chosen, {{2823, 706}}, {2823}, 16},
        // Steps the drive has no speed for: its highest speed (126 steps).
        {"NoStepsTook", {false, 0}, took, {}, {22234}, 126},
        {"NoStepsChosen", {false, 0}, chosen, {}, {22234}, 0},
        {"TooManyStepsTook", {false, 1000}, took, {{22234, 50}}, {22234}, 0},
        {"TooManyStepsChosen", {false, 1000}, chosen, {}, {22234}, 1000},
        {"NegativeStepsChosen", {false, -3}, chosen, {}, {22234}, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drive d;
        d.answers = c.answers;
        EXPECT_EQ(engine::chooseOfferedSpeed(c.chosen, c.rule, 5, d), c.kept);
        EXPECT_EQ(d.asked, c.asked);
    }
}

TEST(WriteSpeed, StepsRoundHalfToEven)
{
    const struct {
        double kbs;
        int factor;
    } factors[] = {{0, 0}, {88, 0}, {88.23, 0}, {89, 1}, {706, 4}, {1412, 8}, {2823, 16}, {22160, 126}};
    for (const auto& f : factors)
        EXPECT_EQ(engine::factorOf(f.kbs), f.factor) << f.kbs;
    const struct {
        int factor;
        int kbs;
    } speeds[] = {{1, 176}, {2, 353}, {4, 706}, {8, 1412}, {25, 4412}, {40, 7058}, {126, 22234}};
    for (const auto& s : speeds)
        EXPECT_EQ(engine::speedOf(s.factor), s.kbs) << s.factor;
    EXPECT_EQ(engine::roundHalfEven(0.5), 0);
    EXPECT_EQ(engine::roundHalfEven(1.5), 2);
    EXPECT_EQ(engine::roundHalfEven(2.5), 2);
    EXPECT_EQ(engine::roundHalfEven(-2.5), -2);
}
