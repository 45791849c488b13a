// QyXml: the XML library's start and stop, the reading routine over its
// SAX1 parser, and the text conversions of the whole system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
class XMLFormatTarget;
XERCES_CPP_NAMESPACE_END

class QySaxHandlerFactory;

// Narrow texts are UTF-8, wide texts hold code points, XMLCh is UTF-16.
// The conversions need neither the XML library nor the process locale, have
// no length limit and never throw: a malformed sequence becomes U+FFFD.
class QyXml {
public:
    QyXml() = delete;

    // Initialises the XML library once; false (after an error message) when
    // the library refuses.
    static bool initialize();
    static bool terminate();
    static bool isInitialized();

    // Reads the file through the handlers of the factory, in two passes when
    // twoPass is set (the first handler stops by setting its done flag and
    // names its successor). True only when the file was read to its end
    // without a fatal error and without an exception from a handler.
    // A path that is there but cannot be read (a folder, a named pipe, a
    // device, a file without read permission) is reported in plain words,
    // before it is opened; a path that is not there is reported by nobody:
    // the caller names what the file was for (see missingReason).
    static bool parseFile(const std::string& path, void* user, QySaxHandlerFactory& factory,
                          std::int32_t extra, bool twoPass);
    // Why there is nothing at the path ("No such file or directory"); empty
    // when something is there.
    static std::string missingReason(const std::string& path);

    // Serialises the node pretty-printed in UTF-8, the form of every XML file
    // the system writes. False, with the reason in error, when the library
    // reports an error, fails or throws.
    static bool serialize(const xercesc::DOMNode* node, xercesc::XMLFormatTarget& target,
                          std::string& error);
    // The same into out, which is left empty on failure.
    static bool serialize(const xercesc::DOMNode* node, std::string& out, std::string& error);
    // Serialises the document into a temporary file beside path and renames
    // it over path (see QySafeFile), which first clears what killed saves of
    // path left. False, with the reason in error, when any step failed; path
    // is then untouched.
    static bool saveDocument(const xercesc::DOMNode* doc, const std::string& path,
                             std::string& error);

    // Kept for the callers that bracket their UTF-8 work with them; the
    // conversions work without a transcoder.
    static void createUtf8Transcoder();
    static void deleteUtf8Transcoder();

    // Narrow (UTF-8) <-> wide.
    static std::wstring toWideString(const std::string& text);
    static std::string toNarrowString(const std::wstring& text);
    static std::wstring& utf8ToWide(const char* text, std::wstring& out);
    static std::string& wideToUtf8(const wchar_t* text, std::string& out);
    static std::wstring utf8ToWide(std::string_view text);
    static std::string wideToUtf8(std::wstring_view text);
    // Appends the UTF-8 form of the wide text to out, for callers that
    // gather many texts in one buffer.
    static void appendUtf8(std::string& out, std::wstring_view text);

    // The XML library's UTF-16 <-> narrow and wide; a null text gives "".
    static std::u16string toXmlText(std::string_view utf8);
    static std::u16string toXmlText(std::wstring_view wide);
    static std::string fromXmlText(const XMLCh* text);
    static std::wstring fromXmlTextW(const XMLCh* text);
    static std::string fromXmlText(std::u16string_view text);
    static std::wstring fromXmlTextW(std::u16string_view text);

    // The texts of parseFile's reports, for a reader that reads a file its
    // own way and must report alike.
    static std::string syntaxErrorText(long line, const std::string& message,
                                       const std::string& path);
    static std::string libraryErrorText(const XMLCh* type, const XMLCh* message,
                                        const std::string& path);
    static std::string invalidFormatText(const std::string& path);
    static std::string outOfMemoryText();
    static std::string unreadText(const std::string& path);
};

// The XML library's form of a narrow (or wide) text, for as long as the
// object lives.
class QyXmlString {
public:
    explicit QyXmlString(const char* text);
    explicit QyXmlString(const std::string& text);
    explicit QyXmlString(const std::wstring& text);
    QyXmlString(const QyXmlString&) = delete;
    QyXmlString& operator=(const QyXmlString&) = delete;

    const XMLCh* xmlForm() const { return m_text.c_str(); }

private:
    std::u16string m_text;
};

// The narrow form of a text of the XML library; a null text gives "".
class QyLocalString {
public:
    explicit QyLocalString(const XMLCh* text);
    QyLocalString(const QyLocalString&) = delete;
    QyLocalString& operator=(const QyLocalString&) = delete;

    const char* localForm() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

// Reads the word that starts at buffer + offset (blanks before it are
// skipped), at most 256 characters of it. Returns the position right after
// the word read, the start when no word is left, null for a null buffer.
const char* scanWord(const char* buffer, std::string& word, std::int32_t offset);
const char* scanWordW(const char* buffer, std::wstring& word, std::int32_t offset);
