// A painter that records every call as a line of text, so that drawing code
// is tested as calls, without pixels. Pens, brushes and fonts follow the
// painter's id rules (-1 asks for a new id, the first creation under an id
// wins), so that the ids the drawing code gets back are the real ones.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kel/draw/gpainter.h"

// Each painter call passes through add, which appends one line to calls and, when a log is set, to
// that list as well. Pens, brushes and fonts are kept in three maps from id to a describing text,
// so a test can check both what was called and what an id holds. The create methods fill these
// maps, the delete methods remove entries, and the select methods check ids against them. clear
// empties only the calls; ids and selections outlive it.
class RecordingPainter : public GPainter {
public:
    RecordingPainter() {
        // The ids -1 and 0 exist from the start with an empty text, so each count of a fresh
        // painter is 2, not 0.
        m_pens[-1] = m_pens[0] = "";
        m_brushes[-1] = m_brushes[0] = "";
        m_fonts[-1] = m_fonts[0] = "";
    }

    static std::string pt(const GPoint& p) {
        return "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
    }
    static std::string narrow(const std::wstring& text) {
        std::string out;
        // Characters from 128 up become one '?' each, which keeps the recorded lines plain ASCII.
        for (wchar_t c : text)
            out += c < 128 ? static_cast<char>(c) : '?';
        return out;
    }
    static std::string style(const GTextStyle& s) {
        std::ostringstream o;
        // The background is written even for a transparent style, so a change of colour there can
        // still show in the line.
        o << "w=" << s.width << " h=" << s.height << " f=" << s.format
          << " bg=" << s.background.toString() << (s.useViewBackground() ? " view" : "")
          << (s.transparent ? " transparent" : " opaque");
        return o.str();
    }
    static std::string points(const GPointList& list) {
        std::string out;
        for (const GPoint& p : list)
            out += pt(p);
        return out;
    }

    void drawLine(const GPoint& from, const GPoint& to) override {
        add("drawLine " + pt(from) + pt(to));
    }
    void drawRectangle(const GPoint& tl, const GPoint& br, bool filled) override {
        add("drawRectangle " + pt(tl) + pt(br) + (filled ? " filled" : ""));
    }
    void drawEllipse(const GPoint& tl, const GPoint& br) override {
        add("drawEllipse " + pt(tl) + pt(br));
    }
    void drawPolygon(const GPointList& list) override { add("drawPolygon " + points(list)); }
    void drawPolyline(const GPointList& list) override { add("drawPolyline " + points(list)); }
    void drawText(const std::wstring& text, const GPoint& at, const GTextStyle& s) override {
        add("drawText \"" + narrow(text) + "\" " + pt(at) + " " + style(s));
    }
    void drawText(const char* text, const GPoint& at, const GTextStyle& s) override {
        // The added A tells this overload from the wide one in the record. A null text is recorded
        // as empty, because a std::string must not be built from null.
        add("drawTextA \"" + std::string(text ? text : "") + "\" " + pt(at) + " " + style(s));
    }
    void drawLabel(const std::wstring& text, const GPoint& at, int width) override {
        add("drawLabel \"" + narrow(text) + "\" " + pt(at) + " " + std::to_string(width));
    }
    void drawLabel(const char* text, const GPoint& at, int width) override {
        add("drawLabelA \"" + std::string(text ? text : "") + "\" " + pt(at) + " " +
            std::to_string(width));
    }
    // Every character is charWidth wide and lineHeight high.
    void getTextExtent(const std::wstring& text, int fontId, GPoint& size) override {
        add("getTextExtent \"" + narrow(text) + "\" " + std::to_string(fontId));
        // With the default sizes "abc" measures 18 by 12. The font id is recorded but does not
        // affect the result.
        size = GPoint(static_cast<int>(text.size()) * charWidth, lineHeight);
    }
    void getTextExtent(const char* text, int fontId, GPoint& size) override {
        const std::string t = text ? text : "";
        add("getTextExtentA \"" + t + "\" " + std::to_string(fontId));
        // This counts bytes, so a character that takes two bytes in UTF-8 is two widths wide here
        // and one in the wide overload.
        size = GPoint(static_cast<int>(t.size()) * charWidth, lineHeight);
    }
    int createPen(const GPenStyle& s, int id) override {
        // The line shows the id asked for and the id given, so a reused id can be told from a new
        // one.
        const int made =
            create(m_pens, id, s.getColor().toString() + (s.isDotted() ? " dotted" : ""));
        add("createPen " + s.getColor().toString() + (s.isDotted() ? " dotted " : " ") +
            std::to_string(id) + " -> " + std::to_string(made));
        return made;
    }
    int createPen(const GColor& c, int id) override {
        const int made = create(m_pens, id, c.toString());
        add("createPen " + c.toString() + " " + std::to_string(id) + " -> " + std::to_string(made));
        return made;
    }
    int createBrush(const GColor& c, int id) override {
        // An undefined colour stores nothing and hands the id back unchanged, so a request with -1
        // then returns -1.
        const int made = c.isDefined() ? create(m_brushes, id, c.toString()) : id;
        add("createBrush " + c.toString() + " " + std::to_string(id) + " -> " +
            std::to_string(made));
        return made;
    }
    void deletePen(int id) override {
        // The selection is left alone: currentPen can still hold an id that has been deleted. An
        // unknown id changes nothing but is recorded.
        m_pens.erase(id);
        add("deletePen " + std::to_string(id));
    }
    void deleteBrush(int id) override {
        m_brushes.erase(id);
        add("deleteBrush " + std::to_string(id));
    }
    void selectPen(int id) override {
        // An unknown id selects -1, while the line keeps the id that was asked for. 0 is accepted
        // even after it has been deleted; selectFont makes no such exception.
        currentPen = m_pens.count(id) || id == 0 ? id : -1;
        add("selectPen " + std::to_string(id));
    }
    void selectBrush(int id) override {
        currentBrush = m_brushes.count(id) || id == 0 ? id : -1;
        add("selectBrush " + std::to_string(id));
    }
    int createFont(const GFont& f, int id) override {
        const int made = create(m_fonts, id, f.toString());
        add("createFont " + f.toString() + " " + std::to_string(id) + " -> " +
            std::to_string(made));
        return made;
    }
    void deleteFont(int id) override {
        m_fonts.erase(id);
        add("deleteFont " + std::to_string(id));
    }
    int selectFont(int id) override {
        // The earlier font is returned so that the caller can select it again afterwards; pens and
        // brushes have no such result.
        const int previous = currentFont;
        currentFont = m_fonts.count(id) ? id : -1;
        add("selectFont " + std::to_string(id));
        return previous;
    }
    void setClip(const GRect& r) override {
        add("setClip " +
            (r.isEmpty() ? std::string("none") : pt(r.topLeft()) + pt(r.bottomRight())));
    }
    void saveImage(const char* path, int format) override {
        add("saveImage " + std::string(path ? path : "") + " " + std::to_string(format));
    }

    // What a live id holds ("" for the defaults), or "?" when there is none.
    std::string pen(int id) const { return find(m_pens, id); }
    std::string brush(int id) const { return find(m_brushes, id); }
    std::string font(int id) const { return find(m_fonts, id); }
    std::size_t penCount() const { return m_pens.size(); }
    std::size_t brushCount() const { return m_brushes.size(); }
    std::size_t fontCount() const { return m_fonts.size(); }

    // The calls that start with the prefix.
    std::vector<std::string> only(const std::string& prefix) const {
        // The prefix is compared as plain text: "drawText" also finds the "drawTextA" lines, while
        // "drawText " with a space finds only the wide ones.
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
        return out;
    }
    void clear() { calls.clear(); }

    std::vector<std::string> calls;
    // Tests may change these two before measuring, to get other text sizes.
    int charWidth = 6;
    int lineHeight = 12;
    int currentPen = -1;
    int currentBrush = -1;
    int currentFont = -1;
    // When set, every call and the destructor ("painter destroyed") are added to it.
    std::vector<std::string>* log = nullptr;

    ~RecordingPainter() override {
        // Only the log gets this line, since calls goes away with the object. The log must
        // therefore outlive the painter.
        if (log) log->push_back("painter destroyed");
    }

private:
    void add(const std::string& call) {
        calls.push_back(call);
        if (log) log->push_back(call);
    }
    static int create(std::map<int, std::string>& map, int id, const std::string& what) {
        // The test for -1 comes first because -1 is itself a key of the map and would otherwise be
        // returned as an existing id. For a live id the old text stays: creating 7 as red and then
        // as blue returns 7 twice and keeps red.
        if (id != -1 && map.count(id)) return id;
        if (id == -1) id = gpainterNewId(map);
        // Reached with a new id or with one that is not live, so a deleted id can be created again
        // with another text.
        map[id] = what;
        return id;
    }
    static std::string find(const std::map<int, std::string>& map, int id) {
        // find is used because operator[] would add an entry for a missing id and does not work on
        // a const map.
        auto it = map.find(id);
        return it == map.end() ? "?" : it->second;
    }

    std::map<int, std::string> m_pens, m_brushes, m_fonts;
};
