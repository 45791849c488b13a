/*
 * Prints time units, modifiers and times to a QyOstream: units by enumerator name, and times as
 * the modifier's text followed by the date, formatted for the time's own date type and narrowed
 * through QyXml.
 */
#include "kel/time/ktime.h"
#include "qycore/qyio.h"
#include "qycore/qyxml.h"

QyOstream& operator<<(QyOstream& out, const KelTimeUnit& unit) {
    switch (unit) {
        case KelTimeUnit::NONE:
            return out << "NONE";
        case KelTimeUnit::YEAR:
            return out << "YEAR";
        case KelTimeUnit::MONTH:
            return out << "MONTH";
        case KelTimeUnit::DAY:
            return out << "DAY";
        case KelTimeUnit::DECADE:
            return out << "DECADE";
        case KelTimeUnit::CENTURY:
            return out << "CENTURY";
        case KelTimeUnit::MILLENNIUM:
            return out << "MILLENNIUM";
        case KelTimeUnit::FIFTY:
            return out << "FIFTY";
        case KelTimeUnit::HOUR:
            return out << "HOUR";
        case KelTimeUnit::MINUTE:
            return out << "MINUTE";
        case KelTimeUnit::SECOND:
            return out << "SECOND";
    }
    // Reached by a value that no case names; its number still tells it apart in the output.
    return out << "UNKNOWN (" << static_cast<int>(unit) << ")";
}

QyOstream& operator<<(QyOstream& out, const KelTimeModifier& modifier) {
    return out << timeModifierText(modifier);
}

QyOstream& operator<<(QyOstream& out, const KelTime& time) {
    // A disabled stream leaves before the date is formatted.
    if (!out.isEnabled()) return out;
    // DEATH prints as a bare word, without a date.
    if (time.getModifier() == KelTimeModifier::DEATH) return out << "death";
    out << timeModifierText(time.getModifier());
    if (time.getModifier() != KelTimeModifier::NONE) out << " ";
    return out << QyXml::toNarrowString(time.toString(time.getDateType()));
}
