// The Dating tab of the object editor: the time of an object, one point or a
// range, edited in a begin and an end group of controls.
#pragma once

#include <map>

#include <QWidget>

#include "kel/time/eventtime.h"

class KelWindowContext;
class QCheckBox;
class QComboBox;
class QLineEdit;

class KelDatingPage : public QWidget {
public:
    // Control ids of the page (also the controls' object names).
    enum {
        IDC_BEGIN_PRECISION = 1050,
        IDC_END_PRECISION = 1051,
        IDC_BEGIN_QUALIFIER = 1016,
        IDC_END_QUALIFIER = 1021,
        IDC_BEGIN_CALENDAR = 1023,
        IDC_END_CALENDAR = 1022,
        IDC_BEGIN_CENTURY = 1054,
        IDC_END_CENTURY = 1053,
        IDC_BEGIN_ROMAN = 1055,
        IDC_END_ROMAN = 1056,
        IDC_BEGIN_BEFORE_EPOCH = 1057,
        IDC_END_BEFORE_EPOCH = 1058,
        IDC_BEGIN_ERA = 1009,
        IDC_END_ERA = 1014,
        IDC_BEGIN_YEAR = 1011,
        IDC_END_YEAR = 1018,
        IDC_BEGIN_MONTH = 1012,
        IDC_END_MONTH = 1013,
        IDC_BEGIN_DAY = 1010,
        IDC_END_DAY = 1017,
        IDC_BEGIN_HOUR = 1039,
        IDC_END_HOUR = 1045,
        IDC_BEGIN_MINUTE = 1040,
        IDC_END_MINUTE = 1046,
        IDC_BEGIN_SECOND = 1041,
        IDC_END_SECOND = 1047,
        IDC_BEGIN_JDN = 1110,
        IDC_END_JDN = 1111,
        IDC_INTERVAL = 1024,
    };

    // The controls of one group.
    struct Group {
        int precision, qualifier, calendar, century, roman, beforeEpoch, era, year, month, day,
            hour, minute, second, jdn;
    };
    static const Group BEGIN;
    static const Group END;

    KelDatingPage(const KelWindowContext& context, QWidget* parent = nullptr);
    KelDatingPage(const KelWindowContext& context, const EventTime& time,
                  QWidget* parent = nullptr);

    // Fills the lists and shows the time; the constructors call it.
    bool OnInitDialog();

    const EventTime& getTime() const { return time; }
    void setTime(const EventTime& value);
    // Rebuilds the page's time from the controls.
    void readControls();

    // The control of an id, null for an unknown id.
    QWidget* control(int id) const;

private:
    const KelWindowContext& context;
    void build();
    void showTime();
    void showTimeControls(const KelTime& t, const Group& g, bool keepSelections);
    void enableDateControls(const Group& g);
    // The Julian day number of a point, in the group's edit.
    void showJulianDay(const KelTime& t, const Group& g);
    // The group's Julian day number after a field changed.
    void followTyping(const Group& g);
    void enableEndControls(bool b);
    // The group's point; the calendar, when given, stands for the selected one.
    KelTime readTime(const Group& g, AbstractKelCalendar* calendar = nullptr);
    void readControls(AbstractKelCalendar* begin, AbstractKelCalendar* end);
    AbstractKelCalendar* getSelectedCalendar(int listId) const;
    void selectCalendar(const KelTime& t, const Group& g, bool refill);
    void fillCalendarCombos(const Group& g);
    void fillDayCombo(int year, int month, int dayId, AbstractKelCalendar* calendar);
    int groupIndex(const Group& g) const { return &g == &END ? 1 : 0; }

    // Handlers.
    void OnInterval();
    void OnMonthChange(const Group& g);
    void OnCalendarChange(int point);
    void OnFieldChange(const Group& g);
    void OnQualifierChange(const Group& g);
    void OnCenturyNumberChange(const Group& g);
    void OnCenturyRomanChange(const Group& g);

    QComboBox* combo(int id) const;
    QLineEdit* edit(int id) const;
    QCheckBox* check(int id) const;

    EventTime time;
    bool updating = false;
    // Per group: the qualifier of the point last shown while "at" stands for
    // it ("beg.", "mid.", "end.", "death"), and a shown point whose precision
    // has no entry in the list; both are given back by readTime while the
    // user leaves the group's qualifier and precision alone.
    KelTimeModifier shownModifier[2] = {KelTimeModifier::NONE, KelTimeModifier::NONE};
    bool keepShown[2] = {false, false};
    // Set while the fields are read for the Julian day number alone.
    bool previewing = false;
    KelTime shownPoint[2];
    // The page shows a time that has no point at all.
    bool shownEmpty = false;
    std::map<int, QWidget*> controls;
};
