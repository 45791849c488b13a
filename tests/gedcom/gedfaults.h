// The check of a written GEDCOM file that the tests of the import and the
// export share.
#pragma once

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Whether the line is whole UTF-8: no sequence cut, none too long.
inline bool isUtf8(const std::string& line) {
    // Each turn takes one character: i stands on its first byte and moves on by the character's
    // whole length.
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        // The high bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte (10xxxxxx) in this place, or one from 0xF8 up, matches no case and
        // gives 0.
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        // The length is checked against the end of the line first, so that the loop below can't
        // read past it.
        if (n == 0 || i + n > line.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The faults of a file against GEDCOM 5.5's rules for the lineage-linked
// form, one text per fault; empty for a valid file.
inline std::vector<std::string> gedcomFaults(const std::string& content) {
    // Faults are collected rather than ending the check, so a failing test shows them together;
    // those of single lines come first, in file order.
    std::vector<std::string> faults;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // Only CR LF ends a line; a lone LF stays inside its line. A last line without CR LF is a
    // fault but is still checked like the others.
    while (pos < content.size()) {
        const std::size_t end = content.find("\r\n", pos);
        if (end == std::string::npos) {
            faults.push_back("last line without CR LF");
            lines.push_back(content.substr(pos));
            break;
        }
        lines.push_back(content.substr(pos, end - pos));
        pos = end + 2;
    }
    std::set<std::string> defined;
    // Kept until the whole file is read, as a pointer may stand before the record it names.
    std::vector<std::pair<std::string, std::string>> pointers;  // (line, xref)
    std::map<std::string, std::string> kinds;                   // xref -> record tag
    // Starting from -1 makes level 0 the only level allowed for the first line.
    int previous = -1;
    std::string record, headSubm;
    // The links between records, both ways: (from, to) of FAMS, FAMC, HUSB,
    // WIFE and CHIL lines.
    std::set<std::pair<std::string, std::string>> spouseOf, childOf, spouses, children;
    std::string xref1, husband;
    bool gedcVers = false, gedcForm = false, charset = false, inGedc = false;
    for (const std::string& l : lines) {
        // The 2 counts the CR LF cut off above: 253 bytes of text still pass, 254 do not.
        if (l.size() + 2 > 255) faults.push_back("too long: " + l.substr(0, 40));
        if (!isUtf8(l)) faults.push_back("not UTF-8: " + l.substr(0, 40));
        std::istringstream in(l);
        std::string levelText, a, b;
        in >> levelText >> a;
        const int level = std::atoi(levelText.c_str());
        if (levelText.empty() || levelText.find_first_not_of("0123456789") != std::string::npos ||
            a.empty()) {
            faults.push_back("bad line: " + l);
            // A bad line leaves the level and the record as they were, so the next line is judged
            // against the last good one.
            continue;
        }
        // A level may rise by one at most but fall by any number: after 1, both 2 and 0 are fine,
        // 3 is not.
        if (level > previous + 1) faults.push_back("level jump: " + l);
        previous = level;
        std::string tag = a, value;
        const std::size_t tagEnd = l.find(a) + a.size();
        if (a.front() == '@') {
            if (level != 0) faults.push_back("xref below level 0: " + l);
            if (a.size() > 22) faults.push_back("xref too long: " + a);
            if (!defined.insert(a).second) faults.push_back("xref twice: " + a);
            in >> tag;
            kinds[a] = tag;
            // The search starts behind the xref, which may contain the tag itself, as in "0
            // @NOTE1@ NOTE text". Just one separator is skipped, so further blanks stay part of
            // the value.
            const std::size_t t = l.find(tag, tagEnd) + tag.size();
            value = t < l.size() ? l.substr(t + 1) : "";
        } else {
            value = tagEnd < l.size() ? l.substr(tagEnd + 1) : "";
        }
        if (level == 0) {
            record = tag;
            xref1 = a.front() == '@' ? a : "";
            // Without this, a wife would be compared with the husband of the family before.
            husband.clear();
        }
        if (level == 1 && record == "INDI" && tag == "FAMS") spouseOf.insert({xref1, value});
        if (level == 1 && record == "INDI" && tag == "FAMC") childOf.insert({xref1, value});
        if (level == 1 && record == "FAM" && (tag == "HUSB" || tag == "WIFE")) {
            // Stored as (person, family), the same order as the FAMS pairs, so that the two sets
            // can be compared directly at the end.
            spouses.insert({value, xref1});
            if (tag == "HUSB") husband = value;
            if (tag == "WIFE" && value == husband) faults.push_back("own spouse: " + xref1);
        }
        if (level == 1 && record == "FAM" && tag == "CHIL") children.insert({value, xref1});
        // A reader that trims blanks at the ends of a value would join the words on both sides of
        // such a split.
        if (tag == "CONC" && (!value.empty() && (value.front() == ' ' || value.back() == ' ')))
            faults.push_back("CONC split at a blank: " + l);
        // A pointer is one @...@ word, such as "@F1@"; a second character of @ or # marks a
        // doubled sign or an escape instead.
        if (value.size() >= 3 && value.front() == '@' && value[1] != '@' && value[1] != '#' &&
            value.back() == '@' && value.find(' ') == std::string::npos)
            pointers.emplace_back(l, value);
        else {
            // A single "@" in text must be doubled.
            for (std::size_t i = 0; i < value.size(); ++i)
                if (value[i] == '@') {
                    // A calendar escape such as "@#DJULIAN@" is jumped over up to its closing @.
                    // If there is none, the loop has to stop here: ++i on npos would wrap to 0 and
                    // start over.
                    if (value.compare(i, 3, "@#D") == 0) {
                        i = value.find('@', i + 1);
                        if (i == std::string::npos) break;
                    } else if (i + 1 < value.size() && value[i + 1] == '@') {
                        // Steps over the second sign of the pair, so "@@" passes while the third
                        // sign of "@@@" is reported.
                        ++i;
                    } else {
                        faults.push_back("single @: " + l);
                        break;
                    }
                }
        }
        if (record == "HEAD") {
            // Each level 1 line of the header sets this anew, so a VERS under SOUR is not taken
            // for the version of GEDCOM.
            if (level == 1) inGedc = tag == "GEDC";
            if (level == 1 && tag == "SUBM") headSubm = value;
            if (level == 2 && inGedc && tag == "VERS") gedcVers = value == "5.5";
            if (level == 2 && inGedc && tag == "FORM") gedcForm = value == "LINEAGE-LINKED";
            if (level == 1 && tag == "CHAR") charset = !value.empty();
        }
    }
    if (lines.empty() || lines.front() != "0 HEAD") faults.push_back("no HEAD first");
    if (lines.empty() || lines.back() != "0 TRLR") faults.push_back("no TRLR last");
    if (!gedcVers || !gedcForm) faults.push_back("no GEDC VERS 5.5 FORM LINEAGE-LINKED");
    if (!charset) faults.push_back("no CHAR");
    // An xref that no record defines gets an empty kind from the map and so fails the SUBM test
    // too.
    if (headSubm.empty())
        faults.push_back("no SUBM in HEAD");
    else if (kinds[headSubm] != "SUBM")
        faults.push_back("HEAD SUBM is no SUBM record: " + headSubm);
    for (const auto& [line, xref] : pointers)
        if (!defined.count(xref)) faults.push_back("dangling: " + line);
    // Each side of a link names the other.
    for (const auto& [person, family] : spouseOf)
        if (!spouses.count({person, family}))
            faults.push_back(person + " FAMS " + family + " without HUSB or WIFE");
    // The opposite direction needs its own loop, as the one above sees only links that the person
    // names. Being sets, they report a link written twice just once.
    for (const auto& [person, family] : spouses)
        if (!spouseOf.count({person, family}))
            faults.push_back(family + " HUSB or WIFE " + person + " without FAMS");
    for (const auto& [person, family] : childOf)
        if (!children.count({person, family}))
            faults.push_back(person + " FAMC " + family + " without CHIL");
    for (const auto& [person, family] : children)
        if (!childOf.count({person, family}))
            faults.push_back(family + " CHIL " + person + " without FAMC");
    return faults;
}

}  // namespace
