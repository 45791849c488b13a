/*
 * Lets the user edit a time, either one point or an interval, through two identical groups of
 * fields for its begin and its end. build() creates the controls and connects them, OnInitDialog
 * fills the lists and showTime() writes the stored time into the fields; readControls() goes the
 * other way and builds the time from them. While the user edits, the handlers refresh the Julian
 * day number and the enabled fields. The updating flag silences the handlers while the page itself
 * writes. What the lists cannot express is remembered per group when a point is shown and put back
 * when it is read.
 */
#include "kel3/editor/datingpage.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "kel/lang/kdict.h"
#include "kel/model/kapp.h"
#include "kel/time/kcal.h"
#include "kel3/common/kel3messenger.h"
#include "kel3/common/modelaccess.h"
#include "qycore/messenger.h"
#include "qycore/qyio.h"
#include "qycore/qystring.h"

// The ids stand in the order of Group's fields, and BEGIN and END must match position by position,
// since the same code serves both.
const KelDatingPage::Group KelDatingPage::BEGIN = {
    IDC_BEGIN_PRECISION, IDC_BEGIN_QUALIFIER,    IDC_BEGIN_CALENDAR, IDC_BEGIN_CENTURY,
    IDC_BEGIN_ROMAN,     IDC_BEGIN_BEFORE_EPOCH, IDC_BEGIN_ERA,      IDC_BEGIN_YEAR,
    IDC_BEGIN_MONTH,     IDC_BEGIN_DAY,          IDC_BEGIN_HOUR,     IDC_BEGIN_MINUTE,
    IDC_BEGIN_SECOND,    IDC_BEGIN_JDN};
const KelDatingPage::Group KelDatingPage::END = {
    IDC_END_PRECISION,    IDC_END_QUALIFIER, IDC_END_CALENDAR, IDC_END_CENTURY, IDC_END_ROMAN,
    IDC_END_BEFORE_EPOCH, IDC_END_ERA,       IDC_END_YEAR,     IDC_END_MONTH,   IDC_END_DAY,
    IDC_END_HOUR,         IDC_END_MINUTE,    IDC_END_SECOND,   IDC_END_JDN};

namespace {

const char* const kPrecisionKeys[] = {"none-f", "year", "month", "day", "hour", "minute", "second"};
// The precision list is filled in this order and its row number is used as an index into
// kPrecisionTypes, so both tables must stay in step. The enabling rules and readTime also compare
// these numbers directly: 1 is century, 4 is day, 7 is second.
const char* const kPrecisionKeysAll[] = {"none-f", "century", "year",   "month",
                                         "day",    "hour",    "minute", "second"};
const char* const kQualifierKeys[] = {"at", "around", "before", "after", "from", "to", "future"};

const KelDateType kPrecisionTypes[] = {KelDateType::NONE,
                                       KelDateType::DATE_CENTURY,
                                       KelDateType::DATE_YEAR,
                                       KelDateType::DATE_MONTH,
                                       KelDateType::DATE,
                                       KelDateType::DATE_TIME_HOUR,
                                       KelDateType::DATE_TIME_MINUTE,
                                       KelDateType::DATE_TIME};

// Runs parallel to kQualifierKeys. Row 6, OPEN, is tested by number in enableDateControls and
// readTime, so moving it means changing both.
const KelTimeModifier kQualifierModifiers[] = {
    KelTimeModifier::NONE, KelTimeModifier::ABOUT, KelTimeModifier::BEFORE, KelTimeModifier::AFTER,
    KelTimeModifier::FROM, KelTimeModifier::TO,    KelTimeModifier::OPEN};

// The qualifiers that "at" stands for when a time is shown.
bool shownAsAt(KelTimeModifier m) {
    return m == KelTimeModifier::NONE || m == KelTimeModifier::BEGIN ||
           m == KelTimeModifier::MIDDLE || m == KelTimeModifier::END || m == KelTimeModifier::DEATH;
}

// A modifier that is not in the table, such as MIDDLE, falls back to row 0 and so shows as "at";
// showTimeControls remembers the real one.
int qualifierIndex(KelTimeModifier m) {
    for (int i = 0; i < 7; ++i)
        if (kQualifierModifiers[i] == m) return i;
    return 0;
}

// Returns 0 both for NONE and for a type the list does not have; showTimeControls tells the two
// apart with keepShown.
int precisionIndex(KelDateType type) {
    for (int i = 1; i < 8; ++i)
        if (kPrecisionTypes[i] == type) return i;
    return 0;
}

QString word(const KelWindowContext& context, const std::string& key) {
    return QString::fromStdWString(context.dictionaries().lookup(key, context.language()));
}

QString twoDigits(int n) {
    return QString::asprintf("%02d", n);
}

// The position of a calendar in the chooser (its item data).
int calendarIndex(const AbstractKelCalendar* calendar) {
    std::list<AbstractKelCalendar*> all;
    KelCalendar::list(all, false);
    int i = 0;
    for (AbstractKelCalendar* c : all) {
        if (c == calendar) return i;
        ++i;
    }
    return 0;
}

long editNumber(const QLineEdit* edit) {
    return toLong(edit->text().toStdString());
}

// The first point, or an undefined time made now: the calendars it would
// point to may have been made anew since a shared undefined time was.
KelTime firstPoint(const EventTime& t) {
    return t.getCount() > 0 ? t.at(0) : KelTime();
}

// The limits are 9999998 either way, so a typed 9999999 is read as 9999998.
int toYear(long v) {
    // The edits hold at most 7 digits (the model keeps years below
    // KEL_NO_YEAR); the clamp only guards the cast.
    return static_cast<int>(std::clamp(v, -9999999L + 1, 9999999L - 1));
}

}  // namespace

KelDatingPage::KelDatingPage(const KelWindowContext& context, QWidget* parent)
    : QWidget(parent), context(context) {
    // The controls must exist before OnInitDialog, which finds them by id, fills them and ends by
    // showing the time.
    build();
    OnInitDialog();
}

KelDatingPage::KelDatingPage(const KelWindowContext& context, const EventTime& value,
                             QWidget* parent)
    : QWidget(parent), context(context), time(value) {
    build();
    OnInitDialog();
}

// Null for an id that build() did not register. The typed accessors below cast without checking,
// so an id must be asked for with the kind of widget it was created as.
QWidget* KelDatingPage::control(int id) const {
    auto it = controls.find(id);
    return it != controls.end() ? it->second : nullptr;
}

QComboBox* KelDatingPage::combo(int id) const {
    return static_cast<QComboBox*>(control(id));
}
QLineEdit* KelDatingPage::edit(int id) const {
    return static_cast<QLineEdit*>(control(id));
}
QCheckBox* KelDatingPage::check(int id) const {
    return static_cast<QCheckBox*>(control(id));
}

void KelDatingPage::build() {
    auto* layout = new QVBoxLayout(this);
    // Registers a control under its id, which is also its object name. The map only refers to the
    // widgets; their Qt parents own them.
    auto add = [this](int id, QWidget* w) {
        w->setObjectName(QString::number(id));
        controls[id] = w;
        return w;
    };
    // No sign can be typed: years and centuries are entered as plain numbers, and the "B.Epoch"
    // box makes them negative.
    auto digits = [](QLineEdit* e, int max) {
        e->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(max)), e));
        e->setMaxLength(max);
    };
    for (int gi = 0; gi < 2; ++gi) {
        const Group& g = gi == 0 ? BEGIN : END;
        auto* box = new QGroupBox(gi == 0 ? tr("Begin Date Time") : tr("End Date Time"), this);
        auto* grid = new QGridLayout(box);
        int row = 0;
        // Puts a label in column 0 and the widgets beside it, then moves on to the next row; the
        // first widget becomes the label's buddy.
        auto line = [&](const QString& label, std::initializer_list<QWidget*> widgets) {
            auto* text = new QLabel(label, box);
            if (widgets.size() > 0) text->setBuddy(*widgets.begin());
            grid->addWidget(text, row, 0);
            int column = 1;
            for (QWidget* w : widgets)
                grid->addWidget(w, row, column++);
            ++row;
        };
        auto* precision = add(g.precision, new QComboBox(box));
        auto* qualifier = add(g.qualifier, new QComboBox(box));
        line(tr("Precision:"), {precision, qualifier});
        line(tr("Calendar:"), {add(g.calendar, new QComboBox(box))});
        auto* century = static_cast<QLineEdit*>(add(g.century, new QLineEdit(box)));
        digits(century, 6);
        line(tr("Century:"), {century, add(g.roman, new QLineEdit(box)),
                              add(g.beforeEpoch, new QCheckBox(tr("B.Epoch"), box))});
        auto* era = static_cast<QComboBox*>(add(g.era, new QComboBox(box)));
        era->setEditable(true);
        auto* year = static_cast<QLineEdit*>(add(g.year, new QLineEdit(box)));
        digits(year, 7);
        line(tr("Year:"), {era, year});
        line(tr("Month:"), {add(g.month, new QComboBox(box)), add(g.day, new QComboBox(box))});
        auto* hour = static_cast<QComboBox*>(add(g.hour, new QComboBox(box)));
        auto* minute = static_cast<QComboBox*>(add(g.minute, new QComboBox(box)));
        auto* second = static_cast<QComboBox*>(add(g.second, new QComboBox(box)));
        for (int i = 0; i < 60; ++i) {
            if (i < 24) hour->addItem(twoDigits(i));
            minute->addItem(twoDigits(i));
            second->addItem(twoDigits(i));
        }
        line(tr("HH24:"),
             {hour, new QLabel(tr("MI:"), box), minute, new QLabel(tr("S:"), box), second});
        auto* jdn = add(g.jdn, new QLineEdit(box));
        // Display only: showJulianDay writes it, and enableDateControls leaves it disabled.
        jdn->setEnabled(false);
        line(tr("JDN:"), {jdn});
        // The box sits in the end group but is left out of enableEndControls, so it stays usable
        // to switch the end on again.
        if (gi == 1) grid->addWidget(add(IDC_INTERVAL, new QCheckBox(tr("Interval"), box)), row, 0);
        layout->addWidget(box);

        // Change handlers; every one is silent while the page writes.
        auto changed = [this](auto handler) {
            return [this, handler](auto&&...) {
                if (!updating) handler();
            };
        };
        // Points to the static BEGIN or END, so it is still valid when a handler runs long after
        // build() has returned.
        const Group* pg = &g;
        connect(combo(g.precision), &QComboBox::currentIndexChanged, this, changed([this, pg] {
                    // Once the user picks a precision, the remembered point with an unlisted
                    // precision must no longer replace what the fields say.
                    keepShown[groupIndex(*pg)] = false;
                    enableDateControls(*pg);
                    followTyping(*pg);
                }));
        for (int id : {g.hour, g.minute, g.second})
            connect(combo(id), &QComboBox::currentIndexChanged, this,
                    changed([this, pg] { followTyping(*pg); }));
        connect(combo(g.qualifier), &QComboBox::currentIndexChanged, this,
                changed([this, pg] { OnQualifierChange(*pg); }));
        connect(combo(g.month), &QComboBox::currentIndexChanged, this,
                changed([this, pg] { OnMonthChange(*pg); }));
        connect(combo(g.calendar), &QComboBox::currentIndexChanged, this,
                changed([this, gi] { OnCalendarChange(gi); }));
        connect(combo(g.day), &QComboBox::currentIndexChanged, this,
                changed([this, pg] { OnFieldChange(*pg); }));
        connect(edit(g.year), &QLineEdit::textChanged, this,
                changed([this, pg] { OnFieldChange(*pg); }));
        connect(check(g.beforeEpoch), &QCheckBox::clicked, this,
                changed([this, pg] { OnFieldChange(*pg); }));
        connect(edit(g.century), &QLineEdit::textChanged, this,
                changed([this, pg] { OnCenturyNumberChange(*pg); }));
        connect(edit(g.roman), &QLineEdit::textChanged, this,
                changed([this, pg] { OnCenturyRomanChange(*pg); }));
    }
    // Connected after the loop because the box is created in its second pass.
    connect(check(IDC_INTERVAL), &QCheckBox::clicked, this, [this] {
        if (!updating) OnInterval();
    });
}

bool KelDatingPage::OnInitDialog() {
    QyTraceScope trace("KelDatingPage::OnInitDialog", __FILE__, __LINE__, QyLevel::DEBUG);
    // The old value is put back instead of false, so that a nested call does not wake the handlers
    // while an outer one is still writing.
    const bool wasUpdating = updating;
    updating = true;
    // Calendar texts, sorted by text; the item data is the calendar's index.
    std::list<AbstractKelCalendar*> all;
    KelCalendar::list(all, false);
    std::vector<std::pair<QString, int>> calendars;
    int index = 0;
    for (AbstractKelCalendar* c : all)
        calendars.emplace_back(QString::fromStdWString(toUpperFirstW(context.dictionaries().lookup(
                                   c->getKey() + "-cal", context.language()))),
                               index++);
    // After sorting, the row no longer tells which calendar it is; only the item data does.
    // Calendars with equal texts keep their list order.
    std::stable_sort(calendars.begin(), calendars.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const Group* g : {&BEGIN, &END}) {
        QComboBox* cal = combo(g->calendar);
        cal->clear();
        for (const auto& [text, data] : calendars)
            cal->addItem(text, data);
        cal->setCurrentIndex(0);
        // Must follow the selection of a calendar, because the months and eras come from the
        // selected one.
        fillCalendarCombos(*g);
        QComboBox* precision = combo(g->precision);
        precision->clear();
        for (int i = 0; i < 8; ++i)
            precision->addItem(word(context, kPrecisionKeysAll[i]), i);
        precision->setCurrentIndex(0);
        QComboBox* qualifier = combo(g->qualifier);
        qualifier->clear();
        for (int i = 0; i < 7; ++i)
            qualifier->addItem(word(context, kQualifierKeys[i]), i);
        qualifier->setCurrentIndex(0);
    }
    updating = wasUpdating;
    showTime();
    return true;
}

void KelDatingPage::setTime(const EventTime& value) {
    time = value;
    showTime();
}

void KelDatingPage::showTime() {
    shownEmpty = time.getCount() == 0;
    showTimeControls(firstPoint(time), BEGIN, false);
    // An empty time, a single point and an undefined time all take the path without an end; the
    // end fields are then filled from an undefined time.
    const bool range = !time.isPoint() && time.isDefined();
    if (range) {
        const bool wasUpdating = updating;
        updating = true;
        check(IDC_INTERVAL)->setChecked(true);
        updating = wasUpdating;
    }
    showTimeControls(range ? time.at(1) : KelTime(), END, false);
    if (range) return;
    const bool wasUpdating = updating;
    updating = true;
    check(IDC_INTERVAL)->setChecked(false);
    updating = wasUpdating;
    // Must come last: showTimeControls has just enabled the end's qualifier, precision and
    // calendar through enableDateControls.
    enableEndControls(false);
}

// With keepSelections only the Julian day and the enabled states are refreshed, so the text the
// user is typing stays untouched. Without it all selections are replaced and the remembered
// modifier, precision and point are renewed.
void KelDatingPage::showTimeControls(const KelTime& t, const Group& g, bool keepSelections) {
    const bool wasUpdating = updating;
    updating = true;
    showJulianDay(t, g);
    if (!keepSelections) {
        const int gi = groupIndex(g);
        const KelTimeModifier m = t.getModifier();
        // A point with MIDDLE shows as "at", and readTime gives it MIDDLE back as long as the user
        // leaves the qualifier alone.
        shownModifier[gi] = m != KelTimeModifier::NONE && shownAsAt(m) ? m : KelTimeModifier::NONE;
        const int p = precisionIndex(t.getDateType());
        // Row 0 with a type other than NONE means the list has no row for this precision, so
        // readTime must return the saved point instead of an undefined time.
        keepShown[gi] = p == 0 && t.getDateType() != KelDateType::NONE;
        shownPoint[gi] = t;

        combo(g.qualifier)->setCurrentIndex(qualifierIndex(m));
        // The first call clears the lists for the old selection; selectCalendar then refills them
        // for the point's calendar, which has to happen before a month is selected.
        fillCalendarCombos(g);
        selectCalendar(t, g, true);
        if (t.getDateType() != KelDateType::DATE_CENTURY) {
            int year = t.getYear();
            // Year 0 is shown as 1, because readTime refuses a zero year. A year of -44 shows as
            // 44 with "B.Epoch" checked.
            if (year == 0) year = 1;
            check(g.beforeEpoch)->setChecked(year < 0);
            edit(g.year)->setText(QString::number(std::abs(static_cast<long long>(year))));
            const int month = t.getMonth();
            combo(g.month)->setCurrentIndex(month > 0 ? month - 1 : 0);
            // The length of the day list depends on year, month and calendar, so it is filled
            // before the day is selected.
            fillDayCombo(year, std::max(month, 1), g.day, t.getCalendar());
            const int day = t.getDay();
            combo(g.day)->setCurrentIndex(day > 0 ? day - 1 : 0);
            int hour, minute, second;
            t.getTimeOfDay(hour, minute, second);
            combo(g.hour)->setCurrentIndex(std::max(hour, 0));
            combo(g.minute)->setCurrentIndex(std::max(minute, 0));
            combo(g.second)->setCurrentIndex(std::max(second, 0));
        } else {
            const int c = t.getCentury();
            check(g.beforeEpoch)->setChecked(c < 0);
            // Both century fields are written from the time itself; as updating is set, neither
            // converts the other.
            edit(g.roman)->setText(QString::fromStdWString(t.toString(KelDateType::DATE_CENTURY)));
            edit(g.century)->setText(QString::number(std::abs(static_cast<long long>(c))));
        }
        combo(g.precision)->setCurrentIndex(p);
    }
    // Reads the precision and qualifier rows, so it has to run after both have been set.
    enableDateControls(g);
    updating = wasUpdating;
}

void KelDatingPage::showJulianDay(const KelTime& t, const Group& g) {
    // An undated point (no precision, a century or year half typed) has no
    // day: its number would be a day of 1 BC.
    const double jd = std::trunc(t.toJulianDay());
    edit(g.jdn)->setText(t.getDateType() != KelDateType::NONE && std::isfinite(jd)
                             ? QString::number(static_cast<long long>(jd))
                             : QString());
}

void KelDatingPage::followTyping(const Group& g) {
    // Half-typed fields (an empty century) are read without a message here;
    // reading the page reports them.
    previewing = true;
    const KelTime t = readTime(g);
    previewing = false;
    showJulianDay(t, g);
}

// Each precision enables its own field and the coarser ones from the year on: row 4 (day) opens
// year, month and day but not the hour. The century fields open for row 1 alone. With the open
// qualifier everything but the qualifier is closed, which leaves the user a way back.
void KelDatingPage::enableDateControls(const Group& g) {
    const int p = combo(g.precision)->currentIndex();
    const bool open = combo(g.qualifier)->currentIndex() != 6;
    control(g.precision)->setEnabled(open);
    control(g.calendar)->setEnabled(open);
    control(g.second)->setEnabled(open && p >= 7);
    control(g.minute)->setEnabled(open && p >= 6);
    control(g.hour)->setEnabled(open && p >= 5);
    control(g.day)->setEnabled(open && p >= 4);
    control(g.month)->setEnabled(open && p >= 3);
    control(g.year)->setEnabled(open && p >= 2);
    control(g.era)->setEnabled(open && p >= 2);
    control(g.beforeEpoch)->setEnabled(open && p >= 1);
    control(g.century)->setEnabled(open && p == 1);
    control(g.roman)->setEnabled(open && p == 1);
    control(g.qualifier)->setEnabled(true);
}

// Switching on opens just the fields that do not depend on the precision; OnInterval then calls
// enableDateControls for the rest. Switching off closes them all.
void KelDatingPage::enableEndControls(bool b) {
    for (int id : {END.qualifier, END.precision, END.beforeEpoch, END.calendar})
        control(id)->setEnabled(b);
    if (b) return;
    for (int id : {END.roman, END.century, END.day, END.era, END.month, END.year, END.hour,
                   END.minute, END.second})
        control(id)->setEnabled(false);
}

// Builds a point from the group's fields without changing the stored time. A calendar passed in
// replaces the selected one, which OnCalendarChange needs to read the fields as a date of the
// previous calendar.
KelTime KelDatingPage::readTime(const Group& g, AbstractKelCalendar* calendar) {
    const int gi = groupIndex(g);
    if (!calendar) calendar = getSelectedCalendar(g.calendar);
    const int q = std::max(combo(g.qualifier)->currentIndex(), 0);
    KelTimeModifier modifier = kQualifierModifiers[q];
    // The open qualifier ignores all other fields and stands for the present moment, so two reads
    // can differ.
    if (q == 6) {
        KelTime now;
        now.setNow(KelDateType::DATE_TIME);
        now.setModifier(KelTimeModifier::OPEN);
        return now;
    }
    // "at" keeps the finer qualifier it stood for when the point was shown.
    if (q == 0 && shownModifier[gi] != KelTimeModifier::NONE) modifier = shownModifier[gi];
    const int p = std::max(combo(g.precision)->currentIndex(), 0);
    if (p == 0) {
        // A precision the list cannot show comes back as it was shown.
        if (keepShown[gi]) {
            KelTime kept = shownPoint[gi];
            kept.setModifier(modifier);
            kept.setCalendar(calendar, false);
            return kept;
        }
        KelTime undefined;
        undefined.setCalendar(calendar, false);
        // The list does not offer DEATH, so it can only come from shownModifier. It is kept on an
        // undated point, while the other qualifiers are dropped there.
        if (modifier == KelTimeModifier::DEATH) undefined.setModifier(modifier);
        return undefined;
    }
    const bool before = check(g.beforeEpoch)->isChecked();
    if (p == 1) {
        long c = editNumber(edit(g.century));
        // Zero gives an undefined time without the selected calendar, with a message unless
        // previewing.
        if (c == 0) {
            if (!previewing) {
                kelError(
                    "Not allowed century zero in Anno Domini system.\nDate is reset to undefined.",
                    this);
            }
            return KelTime();
        }
        if (before) c = -c;
        // The century goes in the place of the year, negative before the epoch, and the seconds
        // stay 0.
        return KelTime(toYear(c), 0, KelDateType::DATE_CENTURY, modifier, calendar);
    }
    long y = editNumber(edit(g.year));
    if (y == 0) {
        if (!previewing) {
            kelError("Not allowed year zero in Anno Domini system.\nDate is reset to undefined.",
                     this);
        }
        return KelTime();
    }
    if (before) y = -y;
    const int year = toYear(y);
    KelDateType type = KelDateType::DATE_YEAR;
    // -1 marks a time part that was not read, because 0 is a valid hour, minute and second. Month
    // and day count from 1, so there 0 means missing.
    int month = 0, day = 0, hour = -1, minute = -1, second = -1;
    // Each step needs both the chosen precision and a filled field, and raises the type by one.
    // With hour precision, 1815, month 6, day 18 and hour 11 end as DATE_TIME_HOUR, with minute
    // and second still -1.
    if (p >= 3 && combo(g.month)->currentIndex() >= 0) {
        month = combo(g.month)->currentIndex() + 1;
        type = KelDateType::DATE_MONTH;
    }
    auto text = [this](int id) { return combo(id)->currentText().toStdString(); };
    // The day list can be empty, for instance when the page has so far shown only a century; the
    // type then stays at month.
    if (p >= 4 && !text(g.day).empty()) {
        day = static_cast<int>(toLong(text(g.day)));
        type = KelDateType::DATE;
    }
    if (p >= 5 && !text(g.hour).empty()) {
        hour = static_cast<int>(toLong(text(g.hour)));
        type = KelDateType::DATE_TIME_HOUR;
    }
    if (p >= 6 && !text(g.minute).empty()) {
        minute = static_cast<int>(toLong(text(g.minute)));
        type = KelDateType::DATE_TIME_MINUTE;
    }
    if (p >= 7 && !text(g.second).empty()) {
        second = static_cast<int>(toLong(text(g.second)));
        type = KelDateType::DATE_TIME;
    }
    // The time is made of a year and an offset in seconds within that year, computed for the same
    // calendar that is passed along.
    return KelTime(
        year,
        static_cast<std::uint32_t>(secondsOfYear(year, month, day, hour, minute, second, calendar)),
        type, modifier, calendar);
}

void KelDatingPage::readControls() {
    readControls(nullptr, nullptr);
}

// Replaces the stored time with what the fields say. A null calendar means the one selected in
// that group; the end group is ignored unless the interval box is checked.
void KelDatingPage::readControls(AbstractKelCalendar* begin, AbstractKelCalendar* end) {
    const KelTime t0 = readTime(BEGIN, begin);
    if (check(IDC_INTERVAL)->isChecked()) {
        time = EventTime(KelTimeInterval(t0, readTime(END, end)));
        return;
    }
    // A time without any point stays so while nothing was dated.
    if (shownEmpty && !t0.isDefined() && t0.getCalendar() == shownPoint[0].getCalendar()) {
        time = EventTime();
        return;
    }
    time = EventTime(t0);
}

AbstractKelCalendar* KelDatingPage::getSelectedCalendar(int listId) const {
    QComboBox* list = combo(listId);
    if (list->currentIndex() < 0) return KelCalendar::byIndex(0);
    // The item data is a position in the calendar list, so byIndex has to count in the same order
    // as the list call in OnInitDialog.
    return KelCalendar::byIndex(list->currentData().toInt());
}

// Call it with updating set, as its callers do; otherwise the new selection would start
// OnCalendarChange and convert the time.
void KelDatingPage::selectCalendar(const KelTime& t, const Group& g, bool refill) {
    // By the item data: two calendars whose words are missing show the same
    // (empty) text.
    QComboBox* list = combo(g.calendar);
    const int i = list->findData(calendarIndex(t.getCalendar()));
    if (i >= 0) list->setCurrentIndex(i);
    if (refill) fillCalendarCombos(g);
}

// Rebuilds the months and eras for the selected calendar and goes back to the first of each, so
// callers that need another month select it afterwards.
void KelDatingPage::fillCalendarCombos(const Group& g) {
    const bool wasUpdating = updating;
    updating = true;
    AbstractKelCalendar* c = getSelectedCalendar(g.calendar);
    QComboBox* months = combo(g.month);
    months->clear();
    for (int i = 0; i < c->getMonthsInYear(); ++i)
        months->addItem(
            QString::fromStdWString(toUpperFirstW(c->getMonthLabel(i, context.language()))) +
            QStringLiteral(" (%1)").arg(i + 1));
    months->setCurrentIndex(0);
    QComboBox* era = combo(g.era);
    era->clear();
    switch (c->getId()) {
        case 2:
            era->addItem(tr("French Period"));
            break;
        case 3:
            era->addItem(tr("Sake Era"));
            break;
        default:
            era->addItem(tr("Anno Domini"));
            era->addItem(tr("Astronomical"));
            break;
    }
    era->setCurrentIndex(0);
    updating = wasUpdating;
}

void KelDatingPage::fillDayCombo(int year, int month, int dayId, AbstractKelCalendar* calendar) {
    const bool wasUpdating = updating;
    updating = true;
    QComboBox* days = combo(dayId);
    const int selected = days->currentIndex();
    days->clear();
    const int n = daysInMonth(year, month, calendar);
    for (int d = 1; d <= n; ++d)
        days->addItem(twoDigits(d));
    // Keeps the selected day where the month has it, otherwise takes the last one. Going from day
    // 31 (row 30) to a month of 28 days selects row 27, day 28. With no day selected the row is -1
    // and stays so.
    days->setCurrentIndex(selected < n ? selected : n - 1);
    updating = wasUpdating;
}

void KelDatingPage::OnMonthChange(const Group& g) {
    const int month = combo(g.month)->currentIndex() + 1;
    long year = editNumber(edit(g.year));
    if (check(g.beforeEpoch)->isChecked()) year = -year;
    // The days are refilled before the reading below, so that a day cut back to the new month's
    // length is the one that is read.
    fillDayCombo(toYear(year), month, g.day, getSelectedCalendar(g.calendar));
    showTimeControls(readTime(g), g, true);
}

void KelDatingPage::OnFieldChange(const Group& g) {
    // Does not set previewing, unlike followTyping, so a year that reads as 0 is reported here.
    // The fields themselves are not rewritten.
    showTimeControls(readTime(g), g, true);
}

void KelDatingPage::OnQualifierChange(const Group& g) {
    // The user chose a qualifier: "at" no longer stands for another one.
    shownModifier[groupIndex(g)] = KelTimeModifier::NONE;
    // Needed because entering or leaving the open qualifier changes which fields are enabled.
    enableDateControls(g);
    followTyping(g);
}

void KelDatingPage::OnCenturyNumberChange(const Group& g) {
    // The two century fields follow each other, 19 and XIX for example. Without the flag, writing
    // one would start the other's handler, which would rewrite the field being typed in. Plain
    // false is right afterwards, since handlers run only while the flag is false.
    updating = true;
    edit(g.roman)->setText(QString::fromStdString(toRoman(toYear(editNumber(edit(g.century))))));
    updating = false;
    followTyping(g);
}

void KelDatingPage::OnCenturyRomanChange(const Group& g) {
    updating = true;
    edit(g.century)->setText(QString::number(fromRoman(edit(g.roman)->text().toStdString())));
    updating = false;
    followTyping(g);
}

void KelDatingPage::OnCalendarChange(int point) {
    const Group& g = point == 0 ? BEGIN : END;
    // Taken before readControls, which replaces the stored time and with it the previous calendar.
    AbstractKelCalendar* old = time.at(point).getCalendar();
    AbstractKelCalendar* selected = getSelectedCalendar(g.calendar);
    // The fields are a date of the old calendar, read as such (month lengths
    // differ between calendars), then shown as the same day in the new one.
    // A time without points becomes a point that keeps the chosen calendar.
    shownEmpty = false;
    readControls(point == 0 ? old : nullptr, point == 1 ? old : nullptr);
    KelTime& t = time.at(point);
    // readTime can return a time without the calendar it was given, as it does for year zero, so
    // the old one is set again as the starting point of the conversion.
    t.setCalendar(old, false);
    t.setCalendar(selected, true);
    showTime();
}

void KelDatingPage::OnInterval() {
    // Unchecking leaves the stored time and the end's field contents alone; readControls simply
    // stops reading the end.
    if (!check(IDC_INTERVAL)->isChecked()) {
        enableEndControls(false);
        return;
    }
    enableEndControls(true);
    // The begin is the stored point, which may lag behind the fields; the next readControls reads
    // both groups anew.
    const KelTime first = firstPoint(time);
    KelTime end;
    end.setCalendar(first.getCalendar(), false);
    time = EventTime(KelTimeInterval(first, end));
    shownEmpty = false;
    // An end without precision starts with the begin's precision and calendar. One that still has
    // a precision from before the box was unchecked keeps its fields.
    if (combo(END.precision)->currentIndex() == 0) {
        const bool wasUpdating = updating;
        updating = true;
        combo(END.precision)->setCurrentIndex(combo(BEGIN.precision)->currentIndex());
        selectCalendar(first, END, true);
        updating = wasUpdating;
    }
    // Opens the year, month and finer fields, which enableEndControls leaves closed, to suit the
    // precision just set.
    enableDateControls(END);
}
