// The timeline benchmarks' data: named events of a few days to a few years
// spread over 2,000 years in two new databases "A" and "B", and periods of 5
// to 50 years in "A", with linkPeriods each referring to three events.
#pragma once

#include <cstdint>
#include <string>

#include "kel/model/dbgroup.h"
#include "kel/model/dbinst.h"
#include "kel/model/kevent.h"
#include "kel/time/eventtime.h"

inline void addTimelineEvents(KelDatabaseGroup& group, int count, int periods, bool linkPeriods) {
    const std::uint32_t dbs[2] = {group.createDatabase("A"), group.createDatabase("B")};
    for (int i = 1; i <= count; ++i) {
        const std::uint32_t dbid = dbs[i % 2];
        KelEvent e(static_cast<std::uint32_t>(i), dbid);
        const int year = 1 + static_cast<int>((static_cast<std::uint64_t>(i) * 7919) % 2000);
        const auto seconds = static_cast<std::uint32_t>((i * 86400L * 37) % (300L * 86400));
        const KelTime start(year, seconds, KelDateType::DATE, KelTimeModifier::NONE, nullptr);
        KelTime end(start);
        end.add(KelTimeUnit::DAY, 3 + (i * 13) % 900);
        e.setWhen(EventTime(KelTimeInterval(start, end)));
        e.setName(KEL_UNDEFINED_LANGUAGE, L"Event number " + std::to_wstring(i));
        group.getDatabase(dbid).addEvent(e);
    }
    KelDatabaseInstance& a = group.getDatabase(dbs[0]);
    for (int p = 1; p <= periods; ++p) {
        const auto id = static_cast<std::uint32_t>(count + p);
        KelEvent e(id, dbs[0]);
        const int year = 1 + (p * 997) % 1950;
        e.setWhen(EventTime(KelTimeInterval(KelTime(year, KelTimeModifier::NONE),
                                            KelTime(year + 5 + p % 45, KelTimeModifier::NONE))));
        e.setName(KEL_UNDEFINED_LANGUAGE, L"Period " + std::to_wstring(p));
        e.getPropertySet().set("period", KelPropertyValue(QyValue("true"), false, true, false),
                               true);
        a.addEvent(e);
        if (!linkPeriods) continue;
        for (int k = 0; k < 3; ++k)
            a.addReference(
                KelLIdent(id, KelObjectKind::EVENT),
                KelReference("A", KelReference::EVENT,
                             static_cast<std::uint32_t>(2 * (p * 31 + k) + 2), KelReference::LINK));
    }
}
