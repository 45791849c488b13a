// The web-navigation interface that the application model holds; the
// strategies (kel/html and the window) implement it.
#pragma once

#include <list>
#include <map>
#include <string>

class AbstractKelHtmlNavigation {
public:
    virtual ~AbstractKelHtmlNavigation() = default;
    virtual void addUrl(const std::string& shortName, const std::string& pattern) = 0;
    virtual bool navigate(const std::string& shortName, const std::list<std::string>& args) = 0;
    virtual bool navigate(const std::string& url) = 0;
    virtual std::map<std::string, std::string>& getUrls() = 0;
};
