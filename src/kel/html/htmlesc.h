// The text forms that the HTML and SIMILE writers give model texts: markup
// escaping, percent-encoding of URL arguments, JavaScript string literals,
// and the test of the URLs that may become links.
#pragma once

#include <string>
#include <string_view>

// Every text taken from the model goes through here before it is written
// into a page: "&", "<" and ">" become character references, and with
// attribute set the double quote too. Characters that XML 1.0 cannot carry
// (control characters other than tab, line feed and carriage return,
// U+FFFE, U+FFFF, broken UTF-8) become U+FFFD, so the page stays
// well-formed. The wide form converts to UTF-8 first.
std::string htmlEscape(std::string_view utf8, bool attribute = false);
std::string htmlEscape(const std::wstring& text, bool attribute = false);

// The UTF-8 bytes of the text with every byte except the unreserved
// characters of RFC 3986 (letters, digits, "-", ".", "_", "~") written as
// "%XX"; a blank is "%20".
std::string percentEncode(std::string_view utf8);

// The body of a double-quoted JavaScript string literal (without the
// quotes): letters, digits and " .,:/_" stay, everything else is written
// as "\uXXXX" (surrogate pairs above U+FFFF), so the text can neither end
// the literal nor the script element, nor put "--" into the comment around
// the script.
std::string jsStringEscape(std::string_view utf8);

// True for a relative URL and for the schemes http, https, ftp, file and
// mailto (in any case). A text whose part before the first ":" is no valid
// scheme name is refused too, since browsers drop blanks and tabs there.
bool isLinkableUrl(std::string_view url);

// True when the markup holds a script element: a "<script" tag name in any
// case, outside comments. The escaped "&lt;script" of a note, a longer tag
// name ("<scripture>") and a commented-out script are no script.
bool htmlHasScriptElement(std::string_view markup);
