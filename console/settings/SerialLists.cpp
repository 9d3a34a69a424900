/*
 * Fixed entry lists for the serial tab's drop-downs. Each list is built once, on the first call,
 * as a function-local static and returned by reference, so a list position always means the same
 * entry.
 */
#include "settings/SerialLists.h"

namespace rufwerk {

const QStringList& comPortEntries()
{
    static const QStringList entries = [] {
        QStringList list;
        // Port p becomes "Comp" at position p - 1, which the one-based "Com_port" key relies on.
        for (int port = 1; port <= 16; ++port)
            list << QStringLiteral("Com%1").arg(port);
        return list;
    }();
    return entries;
}

const QStringList& comSpeedEntries()
{
    static const QStringList entries = {"110",   "300",    "600",    "1200",  "2400",  "4800",
                                        "9600",  "14400",  "19200",  "28800", "38400", "56000",
                                        "57600", "115200", "128000", "256000"};
    return entries;
}

const QStringList& comDataBitsEntries()
{
    static const QStringList entries = {"4", "5", "6", "7", "8"};
    return entries;
}

const QStringList& comParityEntries()
{
    static const QStringList entries = {"Even", "Odd", "None", "Mark", "Space"};
    return entries;
}

const QStringList& comStopBitsEntries()
{
    static const QStringList entries = {"1", "1.5", "2"};
    return entries;
}

const QStringList& comParityLetters()
{
    // These are in the same order as comParityEntries, so one position indexes both lists.
    static const QStringList letters = {"e", "o", "n", "m", "s"};
    return letters;
}

} // namespace rufwerk
