/*
 * Builds the tooltip of an object from its name, its chain of parents, its date, its duration
 * where defined, and its comment. writeObjectTooltip streams these parts and ends with a NUL
 * character; objectTooltipText collects the stream in a string and strips that ending, so a null
 * object gives an empty text.
 */
#include <ostream>
#include <set>
#include <sstream>

#include "kel/draw/gcontext.h"
#include "kel/draw/gobject.h"
#include "kel/lang/kdict.h"
#include "kel/model/kobject.h"
#include "kel/time/eventtime.h"
#include "kel/time/kduration.h"
#include "qycore/qystring.h"
#include "qycore/qyxml.h"

void writeObjectTooltip(const GDrawContext& context, const KelObject* object, std::wostream& out) {
    if (!object) return;
    const int language = context.language;
    out << object->getDisplayName(language) << L": " << L'\r';
    // A file can hold a loop of parents: each ancestor is written once.
    std::set<const KelObject*> seen{object};
    // insert reports false for a parent already in the set, which ends the walk. As the object
    // itself is in it from the start, a loop A, B, A writes only B below A.
    for (const KelObject* parent = object->getParent(); parent && seen.insert(parent).second;
         parent = parent->getParent())
        out << L" - " << parent->getDisplayName(language) << L'\r';
    const EventTime when = object->getShownWhen();
    out << trimW(when.format("MOD SDW SADYYYY SM SDD (CAL)")) << L'\n';
    const KelTime length = durationOf(when);
    if (length.isDefined()) {
        const std::wstring age =
            toUpperFirstW(KelDictionaryRepository::getInstance()->lookup("age", language));
        out << age << L": " << QyXml::toWideString(formatDuration(length)) << L'\n';
    }
    out << object->getComment(language) << L'\0';
}

std::wstring objectTooltipText(const GDrawContext& context, const KelObject* object) {
    std::wostringstream text;
    writeObjectTooltip(context, object, text);
    std::wstring tip = text.str();
    // A wide string counts a NUL as an ordinary character, so it would otherwise stay in the tip's
    // length.
    while (!tip.empty() && tip.back() == L'\0')
        tip.pop_back();
    return tip;
}
