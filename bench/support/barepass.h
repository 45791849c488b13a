// The baseline of a file reader: the XML library's own SAX pass over the
// file, with handlers that do nothing.
#pragma once

#include <string>

#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

inline void benchBareSaxPass(const std::string& path) {
    xercesc::SAXParser parser;
    xercesc::HandlerBase handler;
    parser.setDocumentHandler(&handler);
    parser.setErrorHandler(&handler);
    xercesc::XMLPScanToken token;
    bool ok = parser.parseFirst(path.c_str(), token);
    while (ok)
        ok = parser.parseNext(token);
}
