#pragma once

#include <QString>

namespace engine {

// A kind's backup state, as its one row in the database holds it: what a
// set's life reads and writes, and what a disc's verdict weighs.
struct SetRow {
    bool read = false; // the row was read and holds its disc counts
    int discs = 0;     // CDNUM: the discs of the set
    int current = 0;   // CURRENTCD: the discs still to write, this one written next; 0 once complete
    QString date;      // dateoflist: the day the set was listed, "DD/MM/YYYY"
    QString numcd;     // "current/discs"
    QString datecd{};  // the set's moment (engine/SetMoment.h); "0" for none
};

} // namespace engine
