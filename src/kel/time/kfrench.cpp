/*
 * Converts between Julian days and dates of the French revolutionary calendar, and supplies its
 * month, day and festival names. The day of the year links the parts: yearStart places a year on
 * the Julian day axis, fromJulianDay finds year and day of year, and getMonthAndDay, getWeekDay
 * and getWeekNumber split that day into months of 30 and decades of 10. isLeap and leapDaysBefore
 * hold one leap rule in two forms, a test and a running count, and must change together. The
 * single calendar object is made on demand by getInstance and handed to the times built here.
 */
#include "kel/time/kfrench.h"

#include <algorithm>
#include <cmath>

#include "qycore/qyxml.h"

namespace {

KelFrenchCalendar* theFrench = nullptr;

// Julian day of 1 Vendémiaire of year 1 (22 September 1792).
constexpr long long kEpoch = 2375840;
// Valid because months 1 to 12 all have 30 days. The largest product needed, 12 * 2592000 =
// 31104000 for the start of month 13, fits an int.
constexpr int kMonthSeconds = 30 * 86400;

// Indexed by month minus 1. Only the last entry, the complementary days, differs between common
// and leap years.
const int kLengthsCommon[13] = {30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 5};
const int kLengthsLeap[13] = {30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 6};
// Totals up to and including the month: entry 1 is 60, the last day of month 2. They must agree
// with getDaysToEndOfMonth, which computes the same numbers.
const int kCumulativeCommon[13] = {30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360, 365};
const int kCumulativeLeap[13] = {30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360, 366};

// Leap days before year y for the first twenty years, whose leap years (3, 7,
// 11, 15, 20) follow the equinox rather than the arithmetic rule.
const int kLeapDaysBefore[21] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4};

// Entry 13 answers for an index outside 0 to 12 and is not a month, so getMonthsInYear stays at
// 13.
const char* const kMonthNames[14] = {
    "Vendémiaire", "Brumaire", "Frimaire", "Nivôse",    "Pluviôse",  "Ventôse",      "Germinal",
    "Floréal",     "Prairial", "Messidor", "Thermidor", "Fructidor", "Sanculotides", "Undefined"};

// Entries 0 to 9 are the days of a decade, 10 to 15 the complementary days. getWeekDay and
// getDayOfYearName both rely on that offset of 10.
const char* const kDayNames[16] = {"Primidi",
                                   "Duodi",
                                   "Tridi",
                                   "Quartidi",
                                   "Quintidi",
                                   "Sextidi",
                                   "Septidi",
                                   "Octidi",
                                   "Nonidi",
                                   "Decadi",
                                   "Fête de la vertu",
                                   "Fête du génie",
                                   "Fête du travail",
                                   "Fête de l'opinion",
                                   "Fête des récompenses",
                                   "Jour de la révolution"};

// Thirty entries to each month, so that day n of the year is entry n - 1. Adding or dropping one
// would shift every later name.
const char* const kDayOfYearNames[360] = {
    // Vendémiaire
    "Raisin", "Safran", "Châtaigne", "Colchique", "Cheval", "Balsamine", "Carotte", "Amaranthe",
    "Panais", "Cuve", "Pomme de terre", "Immortelle", "Potiron", "Réséda", "Âne", "Belle de nuit",
    "Citrouille", "Sarrasin", "Tournesol", "Pressoir", "Chanvre", "Pêche", "Navet", "Amaryllis",
    "Bœuf", "Aubergine", "Piment", "Tomate", "Orge", "Tonneau",
    // Brumaire
    "Pomme", "Céleri", "Poire", "Betterave", "Oie", "Héliotrope", "Figue", "Scorsonère", "Alisier",
    "Charrue", "Salsifis", "Macre", "Topinambour", "Endive", "Dindon", "Chervis", "Cresson",
    "Dentelaire", "Grenade", "Herse", "Bacchante", "Azerole", "Garance", "Orange", "Faisan",
    "Pistache", "Macjonc", "Coing", "Cormier", "Rouleau",
    // Frimaire
    "Raiponce", "Turneps", "Chicorée", "Nèfle", "Cochon", "Mâche", "Chou-fleur", "Miel", "Genièvre",
    "Pioche", "Cire", "Raifort", "Cèdre", "Sapin", "Chevreuil", "Ajonc", "Cyprès", "Lierre",
    "Sabine", "Hoyau", "Érable sucré", "Bruyère", "Roseau", "Oseille", "Grillon", "Pignon", "Liège",
    "Truffe", "Olive", "Pelle",
    // Nivôse
    "Tourbe", "Houille", "Bitume", "Soufre", "Chien", "Lave", "Terre végétale", "Fumier",
    "Salpêtre", "Fléau", "Granit", "Argile", "Ardoise", "Grès", "Lapin", "Silex", "Marne",
    "Pierre à chaux", "Marbre", "Van", "Pierre à plâtre", "Sel", "Fer", "Cuivre", "Chat", "Étain",
    "Plomb", "Zinc", "Mercure", "Crible",
    // Pluviôse
    "Lauréole", "Mousse", "Fragon", "Perce-neige", "taureau", "Laurier thym", "Amadouvier",
    "Mézéréon", "Peuplier", "Coignée", "Ellébore", "Brocoli", "Laurier", "Avelinier", "Vache",
    "Buis", "Lichen", "If", "Pulmonaire", "Serpette", "Thlaspi", "Thimele", "Chiendent",
    "Trainasse", "Lièvre", "Guède", "Noisetier", "Cyclamen", "Chélidoine", "Traîneau",
    // Ventôse
    "Tussilage", "Cornouiller", "Violier", "Troène", "Bouc", "Asaret", "Alaterne", "Violette",
    "Marceau", "Bêche", "Narcisse", "Orme", "Fumeterre", "Vélar", "Chèvre", "Épinard", "Doronic",
    "Mouron", "Cerfeuil", "Cordeau", "Mandragore", "Persil", "Cochléaria", "Pâquerette", "Thon",
    "Pissenlit", "Sylvie", "Capillaire", "Frêne", "Plantoir",
    // Germinal
    "Primevère", "Platane", "Asperge", "Tulipe", "Poule", "Bette", "Bouleau", "Jonquille", "Aulne",
    "Couvoir", "Pervenche", "Charme", "Morille", "Hêtre", "Abeille", "Laitue", "Mélèze", "Ciguë",
    "Radis", "Ruche", "Gainier", "Romaine", "Marronnier", "Roquette", "Pigeon", "Lilas", "Anémone",
    "Pensée", "Myrtille", "Greffoir",
    // Floréal
    "Rose", "Chêne", "Fougère", "Aubépine", "Rossignol", "Ancolie", "Muguet", "Champignon",
    "Hyacinthe", "Râteau", "Rhubarbe", "Sainfoin", "Bâton-d'or", "Chamerops", "Ver à soie",
    "Consoude", "Pimprenelle", "Corbeille d'or", "Arroche", "Sarcloir", "Statice", "Fritillaire",
    "Bourrache", "Valériane", "Carpe", "Fusain", "Civette", "Buglosse", "Sénevé", "Houlette",
    // Prairial
    "Luzerne", "Hémérocalle", "Trèfle", "Angélique", "Canard", "Mélisse", "Fromental", "Martagon",
    "Serpolet", "Faux", "Fraise", "Bétoine", "Pois", "Acacia", "Caille", "Œillet", "Sureau",
    "Pavot", "Tilleul", "Fourche", "Barbeau", "Camomille", "Chèvrefeuille", "Caille-lait", "Tanche",
    "Jasmin", "Verveine", "Thym", "Pivoine", "Chariot",
    // Messidor
    "Seigle", "Avoine", "Oignon", "Véronique", "Mulet", "Romarin", "Concombre", "Échalote",
    "Absinthe", "Faucille", "Coriandre", "Artichaut", "Girofle", "Lavande", "Chamois", "Tabac",
    "Groseille", "Gesse", "Cerise", "Parc", "Menthe", "Cumin", "Haricot", "Orcanète", "Pintade",
    "Sauge", "ail", "Vesce", "Blé", "Chalémie",
    // Thermidor
    "Épeautre", "Bouillon blanc", "Melon", "Ivraie", "Bélier", "Prêle", "Armoise", "Carthame",
    "Mûre", "Arrosoir", "Panis", "Salicorne", "Abricot", "Basilic", "Brebis", "Guimauve", "Lin",
    "Amande", "Gentiane", "Écluse", "Carline", "Câprier", "Lentille", "Aunée", "Loutre", "Myrte",
    "Colza", "Lupin", "Coton", "Moulin",
    // Fructidor
    "Prune", "Millet", "Lycoperdon", "Escourgeon", "Saumon", "Tubéreuse", "Sucrion", "Apocyn",
    "Réglisse", "Échelle", "Pastèque", "Fenouil", "Épine vinette", "Noix", "Truite", "Citron",
    "Cardère", "Nerprun", "Tagette", "Hotte", "Églantier", "Noisette", "Houblon", "Sorgho",
    "Écrevisse", "Bigarade", "Verge d'or", "Maïs", "Marron", "Panier"};

// Plain division truncates toward zero, so an inexact quotient of operands with opposite signs is
// lowered by one: -1 / 4 is 0, floorDiv(-1, 4) is -1.
long long floorDiv(long long a, long long b) {
    long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Leap days in the years before y; below year 1 the arithmetic rule runs on
// backwards, so that both directions of the conversion stay consistent.
long long leapDaysBefore(long long y) {
    // Table and rule join without a gap at year 21: five leap years lie before it, and the rule
    // gives 20 / 4 = 5 too.
    if (y >= 1 && y <= 20) return kLeapDaysBefore[y];
    long long p = y - 1;
    return floorDiv(p, 4) - floorDiv(p, 100) + floorDiv(p, 400) - floorDiv(p, 4000);
}

// A year must be leap exactly when leapDaysBefore rises by one from it to the next year; otherwise
// yearStart and the walk in fromJulianDay drift apart.
bool isLeap(long long y) {
    if (y >= 1 && y <= 20) return y == 3 || y == 7 || y == 11 || y == 15 || y == 20;
    // The widest cycle is tested first, since a multiple of 4000 would also pass the tests below:
    // 4000 is common, 2000 leap, 1900 common, 1904 leap.
    if (y % 4000 == 0) return false;
    if (y % 400 == 0) return true;
    if (y % 100 == 0) return false;
    return y % 4 == 0;
}

// Type NONE marks a time without a date, though it still names this calendar. The cast is there
// because the callers are const methods and KelTime takes a non-const pointer.
KelTime undefinedTime(const KelFrenchCalendar* calendar) {
    return KelTime(0, 0, KelDateType::NONE, KelTimeModifier::NONE,
                   const_cast<KelFrenchCalendar*>(calendar));
}

}  // namespace

KelFrenchCalendar::KelFrenchCalendar()
    : KelCalendar(QyXml::toWideString("French revolutionary"),
                  QyXml::toWideString("Révolutionnaire Français"), KelCalendarSlots::french) {}

KelFrenchCalendar* KelFrenchCalendar::getInstance() {
    if (!theFrench) theFrench = new KelFrenchCalendar();
    return theFrench;
}

// Pointers handed out earlier dangle after this call. Clearing the static pointer lets a later
// getInstance build a new object.
void KelFrenchCalendar::deleteInstance() {
    delete theFrench;
    theFrench = nullptr;
}

std::string KelFrenchCalendar::getKey() const {
    return "french";
}
int KelFrenchCalendar::getId() const {
    return 2;
}
// Also the lowest day that fromJulianDay turns into a date.
double KelFrenchCalendar::getFirstJulianDay() const {
    return double(kEpoch);
}
bool KelFrenchCalendar::isGregorian() const {
    return false;
}
bool KelFrenchCalendar::isLeapYear(int year) const {
    return isLeap(year);
}

// The computus has no meaning in this calendar.
int KelFrenchCalendar::getGoldenNumber(int) const {
    return -1;
}
int KelFrenchCalendar::getEpact(int) const {
    return -1;
}
KelTime KelFrenchCalendar::getPaschalFullMoon(int) const {
    return undefinedTime(this);
}
KelTime KelFrenchCalendar::getEaster(int) const {
    return undefinedTime(this);
}

// Year 1 gives kEpoch itself. Year 4 has one leap year before it, so it starts 1 + 3 * 365 = 1096
// days later, at 2376936.
long long KelFrenchCalendar::yearStart(long long year) {
    return leapDaysBefore(year) + 365 * (year - 1) + kEpoch;
}

// The day of the year counts from 1, hence the - 1. The time of day does not enter, so the result
// is a whole number.
double KelFrenchCalendar::toJulianDay(const KelTime& time) const {
    return double(yearStart(time.getYear()) + time.getDayOfYear() - 1);
}

KelTime KelFrenchCalendar::fromJulianDay(double jd) const {
    // Far beyond any date of the timeline the year would not fit its field.
    if (!std::isfinite(jd) || std::fabs(jd) > 1e11) return undefinedTime(this);
    // The cast drops the fraction, so 2375840.9 is still the first day of year 1.
    long long j = (long long)jd;
    long long d = j - (kEpoch - 1);
    // d counts from 1 at the epoch. Earlier days get no date here, although yearStart accepts
    // years below 1.
    if (d < 1) return undefinedTime(this);
    long long year = 1;
    // Twenty years with five leap days make 7305 days. Within them the leap years are irregular,
    // so the years are walked one by one: offset 1096 gives d = 1097, less 365, 365 and 366 leaves
    // day 1 of year 4.
    if (j - kEpoch < 7306) {
        while (d > (isLeap(year) ? 366 : 365)) {
            d -= isLeap(year) ? 366 : 365;
            ++year;
        }
    } else {
        // Plain 400-year cycles give the year to within one; the 4000-year rule
        // of the leap years is then applied exactly, so that both directions
        // agree for every year.
        long long q = (j - kEpoch) / 146097;
        long long r = d - 146097 * q;
        if (r <= 0) r = 146097;
        // The last century of a 400-year cycle is one day longer than 36524, so its final day
        // needs the cap: 146096 / 36524 is 4, which would be a fifth century.
        long long c = std::min((r - 1) / 36524, 3LL);
        r -= 36524 * c;
        long long f = std::min((r - 1) / 1461, 24LL);
        r -= 1461 * f;
        // The same cap for the last day of a leap year: 1460 / 365 is 4, but a group has only
        // years 0 to 3.
        long long g = std::min((r - 1) / 365, 3LL);
        year = 400 * q + 100 * c + 4 * f + g + 1;
        // yearStart has the final say over the estimate: the year must begin on or before j and
        // the next one after it.
        while (year > 1 && yearStart(year) > j)
            --year;
        while (yearStart(year + 1) <= j)
            ++year;
        d = j - yearStart(year) + 1;
    }
    // The limit of 1e11 days keeps the year below 280 million, within an int. The seconds count
    // from the start of the year and stay below 366 * 86400 = 31622400.
    return KelTime(int(year), std::uint32_t((d - 1) * 86400), KelDateType::DATE,
                   KelTimeModifier::NONE, const_cast<KelFrenchCalendar*>(this));
}

// Day 45 becomes day 15 of month 2. Day 30 leaves remainder 0 and is put back to day 30 of month
// 1, and day 361 is day 1 of month 13.
void KelFrenchCalendar::getMonthAndDay(const KelTime& time, int& day, int& month) const {
    int n = time.getDayOfYear();
    month = (n - 1) / 30 + 1;
    if (month <= 12) {
        day = n % 30;
        if (day == 0) day = 30;
    } else {
        month = 13;
        day = n - 360;
    }
}

// Returns an index into kDayNames: 0 to 9 inside a decade, and from 10 on in month 13, where day 6
// gives 15.
int KelFrenchCalendar::getWeekDay(const KelTime& time) const {
    int day = 0, month = 0;
    getMonthAndDay(time, day, month);
    return (day - 1) % 10 + (month == 13 ? 10 : 0);
}

// Decades run on across the months: day 10 is in decade 1, day 11 in decade 2, and the
// complementary days form a short decade 37.
int KelFrenchCalendar::getWeekNumber(const KelTime& time) const {
    return (time.getDayOfYear() - 1) / 10 + 1;
}

// The names exist in French only, so the language is ignored. An index out of range gives an empty
// string, not null.
const char* KelFrenchCalendar::getDayName(int index, int) const {
    return index >= 0 && index < 16 ? kDayNames[index] : "";
}

std::wstring KelFrenchCalendar::getDayLabel(int index, int language) const {
    return QyXml::toWideString(getDayName(index, language));
}

const char* const* KelFrenchCalendar::getDayNames(int) const {
    return kDayNames;
}

const char* KelFrenchCalendar::getDayOfYearName(int dayOfYear, int language) const {
    if (dayOfYear >= 1 && dayOfYear <= 360) return kDayOfYearNames[dayOfYear - 1];
    // Day 361 maps to entry 10, the first festival, and day 366 to entry 15, which only a leap
    // year reaches.
    if (dayOfYear > 360 && dayOfYear <= 366) return getDayName(dayOfYear - 351, language);
    return "";
}

const int* KelFrenchCalendar::getMonthLengths(int year) const {
    return isLeap(year) ? kLengthsLeap : kLengthsCommon;
}

const int* KelFrenchCalendar::getCumulativeDays(int year) const {
    return isLeap(year) ? kCumulativeLeap : kCumulativeCommon;
}

int KelFrenchCalendar::getDaysInMonth(int year, int month) const {
    if (month >= 1 && month <= 12) return 30;
    if (month == 13) return isLeap(year) ? 6 : 5;
    return 0;
}

// Month 0 is accepted and gives 0, the total before the first month, whereas getDaysInMonth
// answers 0 for it as for any month that does not exist.
int KelFrenchCalendar::getDaysToEndOfMonth(int year, int month) const {
    if (month >= 0 && month <= 12) return month * 30;
    if (month == 13) return isLeap(year) ? 366 : 365;
    return 0;
}

int KelFrenchCalendar::getDaysInWeek() const {
    return 10;
}

// The year plays no part, as only the last month varies in length. A month of 0 or less counts as
// the start of the year; one above 13 gives -1.
int KelFrenchCalendar::getMonthStartSeconds(int, int month) const {
    if (month <= 1) return 0;
    if (month <= 13) return (month - 1) * kMonthSeconds;
    return -1;
}

// The index starts at 0, while getMonthAndDay numbers months from 1, so callers must subtract 1.
const char* KelFrenchCalendar::getMonthName(int index, int) const {
    return index >= 0 && index <= 12 ? kMonthNames[index] : kMonthNames[13];
}

std::wstring KelFrenchCalendar::getMonthLabel(int index, int language) const {
    return QyXml::toWideString(getMonthName(index, language));
}

const char* const* KelFrenchCalendar::getMonthNames(int) const {
    return kMonthNames;
}
int KelFrenchCalendar::getMonthsInYear() const {
    return 13;
}
