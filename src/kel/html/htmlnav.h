// The web-navigation interface that the application model holds, and the
// base of the two navigation strategies with its table of named URLs.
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

// Named URL patterns in which "$1", "$2", ... stand for the arguments.
class KelHtmlNavigation : public AbstractKelHtmlNavigation {
public:
    using UrlMap = std::map<std::string, std::string>;

    // A short name keeps its first pattern.
    void addUrl(const std::string& shortName, const std::string& pattern) override;
    // Builds the URL of the short name and opens it; true in every case.
    bool navigate(const std::string& shortName, const std::list<std::string>& args) override;
    // The strategies open the URL; the base opens nothing.
    bool navigate(const std::string& url) override { return false; }
    UrlMap& getUrls() override { return urls; }

private:
    UrlMap urls;
};
