#!/usr/bin/env python3
"""Writes a GEDCOM 5.5 file of N generated persons, the same file for the
same seed: the test data of the project's tests and benchmarks.

Usage: gengedcom.py N FILE [SEED]

The persons descend from founders born around 1500 and from the spouses who
marry into their families; each has a name, a sex and a birth, most a death,
some an occupation, a title, a note or a shared note. A family holds a
couple, its marriage (and at times its engagement) and its children, some
of them adopted. Dates take the forms a genealogist writes: exact, month
and year, year, about, before, after, between, from and to, in the Julian
calendar before 1582 and in the French republican one from 1793 to 1805.
Every record is written before the first family, so that a file cut early
holds persons and no family.
"""

import random
import sys

MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]
DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
FRENCH_MONTHS = ["VEND", "BRUM", "FRIM", "NIVO", "PLUV", "VENT",
                 "GERM", "FLOR", "PRAI", "MESS", "THER", "FRUC"]

MALE_NAMES = ["Jean", "Pierre", "Jacques", "Louis", "François", "Antoine", "Nicolas", "Michel",
              "André", "Étienne", "Guillaume", "Joseph", "Claude", "Henri", "Mathieu", "Benoît",
              "Gérard", "Hugues", "Thibault", "Noël", "Rémi", "Sébastien", "Yves", "Léon"]
FEMALE_NAMES = ["Marie", "Jeanne", "Anne", "Catherine", "Marguerite", "Françoise", "Louise",
                "Madeleine", "Élisabeth", "Suzanne", "Geneviève", "Agnès", "Thérèse", "Hélène",
                "Claire", "Béatrice", "Cécile", "Isabeau", "Perrine", "Zoé", "Renée", "Léa"]
SURNAMES = ["Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand",
            "Leroy", "Moreau", "Simon", "Laurent", "Lefèvre", "Michel", "Garcia", "David",
            "Bertrand", "Roux", "Vincent", "Fournier", "Morel", "Girard", "André", "Mercier",
            "Dupont", "Lambert", "Bonnet", "François", "Martinez", "Legrand", "Garnier", "Faure",
            "Rousseau", "Blanc", "Guérin", "Muller", "Henry", "Roussel", "Nicolas", "Perrin",
            "Châtelain", "Aubé", "Le Goff", "de la Tour", "Ødegaard", "Müller"]
PLACES = ["Paris, Île-de-France, France", "Lyon, Rhône, France", "Marseille, Provence, France",
          "Lille, Nord, France", "Bordeaux, Gironde, France", "Nantes, Loire-Atlantique, France",
          "Rodez, Aveyron, France", "Nant, Aveyron, France", "Strasbourg, Alsace, France",
          "Rouen, Normandie, France", "Québec, Québec, Canada", "Bruxelles, Brabant, Belgique",
          "Genève, Genève, Suisse", "Liège, Liège, Belgique", "Avignon, Vaucluse, France",
          "Tours, Indre-et-Loire, France", "Brest, Finistère, France", "Nancy, Lorraine, France",
          "Montréal, Québec, Canada", "La Rochelle, Charente-Maritime, France", "Dijon",
          "Besançon, Doubs", "Saint-Étienne, Loire, France"]
OCCUPATIONS = ["boulanger", "forgeron", "laboureur", "tisserand", "notaire", "meunier",
               "charpentier", "marchand", "vigneron", "cordonnier", "médecin", "instituteur",
               "curé", "tailleur de pierre", "sage-femme", "couturière", "aubergiste"]
TITLES = ["comte", "baron", "seigneur de Nant", "marquis", "échevin", "maire", "consul"]
NOTE_WORDS = ["acte", "paroisse", "registre", "témoin", "parrain", "marraine", "signé",
              "baptême", "inhumé", "cimetière", "contrat", "notaire", "dot", "héritier",
              "moulin", "ferme", "vigne", "maison", "rue", "église", "l'an", "du", "de",
              "la", "le", "et", "en", "présence", "selon", "copie"]

# GEDCOM lines stay under 255 characters; longer texts go on in CONC lines.
LINE_TEXT = 200


def split(line):
    """The line in parts of at most LINE_TEXT characters, each cut between two
    letters that are not blanks: readers trim the blanks at a CONC line's ends."""
    parts = []
    while len(line) > LINE_TEXT:
        blank = lambda k: line[k - 1] == " " or line[k] == " "
        cut = LINE_TEXT
        while cut > LINE_TEXT // 2 and blank(cut):
            cut -= 1
        if blank(cut):
            cut = LINE_TEXT
        parts.append(line[:cut])
        line = line[cut:]
    return parts + [line]


class Person:
    __slots__ = ("sex", "given", "surname", "born", "died", "famc", "fams", "adopted", "married")

    def __init__(self, sex, given, surname, born, died, famc):
        self.sex = sex
        self.given = given
        self.surname = surname
        self.born = born
        self.died = died  # the year, or None for one alive or of unknown death
        self.famc = famc
        self.fams = []
        self.adopted = None
        self.married = False


class Family:
    __slots__ = ("husband", "wife", "year", "children")

    def __init__(self, husband, wife, year):
        self.husband = husband
        self.wife = wife
        self.year = year
        self.children = []


class Generator:
    def __init__(self, count, seed):
        self.rng = random.Random(seed)
        self.count = count
        self.persons = []
        self.families = []
        self.notes = []
        self.lines = []

    # ---- the people ----

    def person(self, sex, surname, born, famc=None):
        rng = self.rng
        given = rng.choice(MALE_NAMES if sex == "M" else FEMALE_NAMES)
        if rng.random() < 0.15:
            given += " " + rng.choice(MALE_NAMES if sex == "M" else FEMALE_NAMES)
        age = rng.choice((0, 1, 5, 20, 35, 50, 60, 65, 70, 75, 80, 85, 90)) + rng.randint(0, 9)
        died = born + age if born + age < 2020 and rng.random() < 0.95 else None
        p = Person(sex, given, surname, born, died, famc)
        self.persons.append(p)
        return len(self.persons) - 1

    def founder(self):
        rng = self.rng
        return self.person(rng.choice("MF"), rng.choice(SURNAMES), rng.randint(1480, 1520), None)

    def full(self):
        return len(self.persons) >= self.count

    def lived(self, p, year):
        return p.died is None or p.died >= year

    def marry(self, index, after):
        """A family of the person after the year, with a spouse who marries in
        and their children; None when the person dies before."""
        rng = self.rng
        p = self.persons[index]
        year = max(after, p.born + rng.randint(17, 35))
        if not self.lived(p, year):
            return None
        spouse_sex = "F" if p.sex == "M" else "M"
        spouse = self.person(spouse_sex, rng.choice(SURNAMES), p.born + rng.randint(-6, 6), None)
        if not self.lived(self.persons[spouse], year):
            self.persons[spouse].died = None
        husband, wife = (index, spouse) if p.sex == "M" else (spouse, index)
        family = Family(husband, wife, year)
        self.families.append(family)
        number = len(self.families)
        for member in (husband, wife):
            self.persons[member].fams.append(number)
            self.persons[member].married = True
        surname = self.persons[husband].surname
        born = year
        for _ in range(rng.choice((0, 1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 6, 8))):
            if self.full():
                break
            born += rng.randint(1, 4)
            if not self.lived(self.persons[wife], born) or born > 2015:
                break
            child = self.person(rng.choice("MF"), surname, born, number)
            family.children.append(child)
            if rng.random() < 0.02:
                self.persons[child].adopted = (born + rng.randint(0, 5),
                                               rng.choice(("BOTH", "HUSB", "WIFE")))
        return year

    def people(self):
        founders = min(self.count, 4 + self.count // 100)
        for _ in range(founders):
            self.founder()
        # Each person in the order of birth into the file marries at most
        # twice; a line that dies out gives way to a new founder.
        at = 0
        while not self.full():
            if at == len(self.persons):
                self.founder()
            p = self.persons[at]
            if not p.married and self.rng.random() < 0.85:
                year = self.marry(at, p.born)
                if year and not self.full() and self.rng.random() < 0.07:
                    self.marry(at, year + self.rng.randint(3, 20))
            at += 1

    # ---- dates, places and notes ----

    def day(self, year, julian):
        rng = self.rng
        month = rng.randrange(12)
        leap = year % 4 == 0 and (julian or year % 100 != 0 or year % 400 == 0)
        days = DAYS_IN_MONTH[month] + (month == 1 and leap)
        return "%d %s %d" % (rng.randint(1, days), MONTHS[month], year)

    def simple(self, year, escape=""):
        """A date of the day, the month or the year alone."""
        r = self.rng.random()
        if r < 0.8:
            return escape + self.day(year, bool(escape))
        if r < 0.92:
            return "%s%s %d" % (escape, MONTHS[self.rng.randrange(12)], year)
        return "%s%d" % (escape, year)

    def date(self, year):
        rng = self.rng
        if 1793 <= year <= 1805 and rng.random() < 0.3:
            return self.french(year)
        escape = "@#DJULIAN@ " if year < 1582 and rng.random() < 0.15 else ""
        r = rng.random()
        if r < 0.84:
            return self.simple(year, escape)
        if r < 0.9:
            return "ABT %s%d" % (escape, year)
        if r < 0.93:
            return "BEF " + self.simple(year, escape)
        if r < 0.96:
            return "AFT %s%d" % (escape, year)
        return "BET %s%d AND %s%d" % (escape, year - rng.randint(1, 3), escape, year + rng.randint(0, 3))

    def french(self, year):
        rng = self.rng
        # Year I began in September 1792.
        number = max(1, year - 1792 + (rng.random() < 0.3))
        if rng.random() < 0.05:
            return "@#DFRENCH R@ %d COMP %d" % (rng.randint(1, 5), number)
        return "@#DFRENCH R@ %d %s %d" % (rng.randint(1, 30), rng.choice(FRENCH_MONTHS), number)

    def period(self, start, end):
        rng = self.rng
        r = rng.random()
        if r < 0.6:
            return "FROM %d TO %d" % (start, end)
        if r < 0.8:
            return "FROM " + self.simple(start)
        return "TO " + self.simple(end)

    def place(self, level):
        if self.rng.random() < 0.9:
            self.add(level, "PLAC", self.rng.choice(PLACES))

    def sentence(self):
        rng = self.rng
        words = [rng.choice(NOTE_WORDS) for _ in range(rng.randint(4, 14))]
        return " ".join(words).capitalize() + "."

    def text(self, level, tag, text, pointer=""):
        """A text line with its CONT lines (new lines) and CONC lines (too long)."""
        head = "%d %s%s" % (level, pointer + " " if pointer else "", tag)
        for number, line in enumerate(text.split("\n")):
            parts = split(line)
            first = parts[0]
            if number == 0:
                self.lines.append(head + (" " + first if first else ""))
            else:
                self.add(level + 1, "CONT", first)
            for part in parts[1:]:
                self.add(level + 1, "CONC", part)

    def note_text(self):
        rng = self.rng
        lines = [" ".join(self.sentence() for _ in range(rng.randint(1, 3)))]
        if rng.random() < 0.3:
            lines.append(self.sentence())
        if rng.random() < 0.05:
            # Long enough to be continued on CONC lines.
            lines.append(" ".join(self.sentence() for _ in range(30)))
        return "\n".join(lines)

    def note(self, level):
        rng = self.rng
        r = rng.random()
        if r < 0.05:
            self.text(level, "NOTE", self.note_text())
        elif r < 0.08 and self.notes:
            self.add(level, "NOTE", "@N%d@" % rng.randint(1, len(self.notes)))

    def add(self, level, tag, value=""):
        self.lines.append("%d %s %s" % (level, tag, value) if value else "%d %s" % (level, tag))

    # ---- the file ----

    def header(self):
        self.add(0, "HEAD")
        self.add(1, "SOUR", "GENGEDCOM")
        self.add(2, "VERS", "1.0")
        self.add(2, "NAME", "gengedcom.py")
        self.add(1, "GEDC")
        self.add(2, "VERS", "5.5")
        self.add(2, "FORM", "LINEAGE-LINKED")
        self.add(1, "CHAR", "UTF-8")
        self.add(1, "SUBM", "@U1@")
        self.add(0, "@U1@ SUBM")
        self.add(1, "NAME", "Test data")
        for number in range(1, len(self.notes) + 1):
            self.text(0, "NOTE", self.notes[number - 1], "@N%d@" % number)

    def individual(self, number, p):
        rng = self.rng
        self.add(0, "@I%d@ INDI" % number)
        self.add(1, "NAME", "%s /%s/" % (p.given, p.surname))
        self.add(1, "SEX", p.sex)
        self.add(1, "BIRT")
        self.add(2, "DATE", self.date(p.born))
        self.place(2)
        self.note(2)
        if p.died is not None:
            self.add(1, "DEAT")
            self.add(2, "DATE", self.date(p.died))
            self.place(2)
        if rng.random() < 0.25:
            self.text(1, "OCCU", rng.choice(OCCUPATIONS))
        end = p.died if p.died is not None else p.born + 70
        if end - p.born > 25 and rng.random() < 0.03:
            start = p.born + rng.randint(18, 25)
            self.text(1, "TITL", rng.choice(TITLES))
            self.add(2, "DATE", self.period(start, rng.randint(start + 1, end)))
            self.place(2)
        if p.adopted:
            year, by = p.adopted
            self.add(1, "ADOP")
            self.add(2, "DATE", self.date(year))
            self.add(2, "FAMC", "@F%d@" % p.famc)
            self.add(3, "ADOP", by)
        if p.famc:
            self.add(1, "FAMC", "@F%d@" % p.famc)
            if p.adopted:
                self.add(2, "PEDI", "adopted")
        for family in p.fams:
            self.add(1, "FAMS", "@F%d@" % family)
        self.note(1)

    def family(self, number, f):
        rng = self.rng
        self.add(0, "@F%d@ FAM" % number)
        self.add(1, "HUSB", "@I%d@" % (f.husband + 1))
        self.add(1, "WIFE", "@I%d@" % (f.wife + 1))
        # No place: the model keeps none for a couple.
        if rng.random() < 0.1:
            self.add(1, "ENGA")
            self.add(2, "DATE", self.date(f.year - 1))
        self.add(1, "MARR")
        self.add(2, "DATE", self.date(f.year))
        self.note(2)
        for child in f.children:
            self.add(1, "CHIL", "@I%d@" % (child + 1))
        self.note(1)

    def write(self, path):
        self.people()
        self.notes = [self.note_text() for _ in range(max(1, self.count // 200))]
        self.header()
        for number, p in enumerate(self.persons, 1):
            self.individual(number, p)
        for number, f in enumerate(self.families, 1):
            self.family(number, f)
        self.add(0, "TRLR")
        with open(path, "w", encoding="utf-8", newline="\n") as out:
            out.write("\n".join(self.lines))
            out.write("\n")
        return len(self.lines)


def main(argv):
    try:
        if len(argv) not in (3, 4):
            raise ValueError("wrong number of arguments")
        count = int(argv[1])
        seed = int(argv[3]) if len(argv) == 4 else 7
        if count < 1:
            raise ValueError("N must be at least 1")
    except ValueError as e:
        sys.stderr.write("gengedcom.py: %s\nUsage: gengedcom.py N FILE [SEED]\n" % e)
        return 2
    generator = Generator(count, seed)
    try:
        lines = generator.write(argv[2])
    except OSError as e:
        sys.stderr.write("gengedcom.py: cannot write %s: %s\n" % (argv[2], e.strerror))
        return 1
    print("%d persons, %d families, %d lines in %s" %
          (len(generator.persons), len(generator.families), lines, argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
