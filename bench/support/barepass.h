// The baseline of a file reader: the XML library's own SAX pass over the
// file, with handlers that do nothing.
#pragma once

#include <memory>
#include <string>

#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>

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

// The SAX2 reader's pass in one call, without namespaces or validation:
// the least the library does to read the file.
inline void benchBareSax2Pass(const std::string& path) {
    std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
    reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, false);
    reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
    xercesc::DefaultHandler handler;
    reader->setContentHandler(&handler);
    reader->setErrorHandler(&handler);
    reader->parse(path.c_str());
}
