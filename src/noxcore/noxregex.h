// The small regular-expression dialect of the framework ("^", "$", "." and
// ".*", backslash escapes; always anchored at both ends) and NoxPattern, the
// wildcard or expression pattern of filters and "like" criteria.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace nox {

// One element of a compiled expression.
class RegexElement {
public:
    virtual ~RegexElement() = default;
    // Matches at position and moves it past what was matched.
    virtual bool match(const std::string& text, size_t& position) const = 0;
    virtual void dump(std::ostream& os) const = 0;
    // True for ".*", which the matcher lets take any run of characters.
    virtual bool isManyAny() const { return false; }
};

class RegexLiteral : public RegexElement {
public:
    explicit RegexLiteral(std::string text) : m_text(std::move(text)) {}
    bool match(const std::string& text, size_t& position) const override;
    void dump(std::ostream& os) const override;
    const std::string& getText() const { return m_text; }

private:
    std::string m_text;
};

class RegexOneAny : public RegexElement {
public:
    bool match(const std::string& text, size_t& position) const override;
    void dump(std::ostream& os) const override;
};

// ".*"; the stop character (0: none) is the first character of the literal
// that follows, so a run can only end in front of it.
class RegexManyAnyUntil : public RegexElement {
public:
    explicit RegexManyAnyUntil(char stop) : m_stop(stop) {}
    // Takes the shortest run: up to the next stop character, or to the end.
    bool match(const std::string& text, size_t& position) const override;
    void dump(std::ostream& os) const override;
    bool isManyAny() const override { return true; }
    char getStop() const { return m_stop; }

private:
    char m_stop;
};

struct regex_t {
    std::vector<std::unique_ptr<RegexElement>> elements;
};

// 0 compiled, 1 null argument, 2 bad expression (a "^" that is not first).
int regcomp(regex_t* expression, const char* text);
int regcomp(regex_t* expression, const std::string& text);
// 0 when the whole text matches, 1 otherwise.
int regexec(const regex_t* expression, const char* text);
int regexec(const regex_t* expression, const std::string& text);
// 0; 1 for a null expression.
int regfree(regex_t* expression);

}  // namespace nox

// A wildcard ("*" any run, "?" one character, "." itself) or an expression of
// the dialect above, compiled once.
class NoxPattern {
public:
    NoxPattern(const std::string& text, bool wildcard);

    bool isEmpty() const { return m_expression.empty(); }
    const std::string& getExpression() const { return m_expression; }
    // An empty pattern matches every text; one that did not compile none.
    bool match(const std::string& text) const;

private:
    std::string m_expression;
    std::shared_ptr<const nox::regex_t> m_compiled;
};
