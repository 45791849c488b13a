#include "noxcore/framework/viewman.h"

#include "noxcore/framework/fwtrace.h"

#include <ostream>

NoxViewManager::~NoxViewManager() {
    clear();
}

bool NoxViewManager::registerFactory(const std::string& tag, NoxViewFactory* factory) {
    QyTraceScope scope("NoxViewManager::registerFactory", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"tag", tag}});
    std::unique_ptr<NoxViewFactory> owned(factory);
    if (tag.empty()) {
        NoxErrorLine(__FILE__, __LINE__) << "Null given view tag.";
        return false;
    }
    if (!factory) {
        NoxErrorLine(__FILE__, __LINE__) << "Null given factory instance.";
        return false;
    }
    if (m_factories.count(tag)) {
        NoxErrorLine(__FILE__, __LINE__) << "View tag already in use: " << tag;
        return false;
    }
    m_factories[tag] = std::move(owned);
    return true;
}

bool NoxViewManager::hasFactory(const std::string& tag) const {
    return m_factories.count(tag) != 0;
}

NoxViewFactory* NoxViewManager::getFactory(const std::string& tag) const {
    const auto it = m_factories.find(tag);
    return it == m_factories.end() ? nullptr : it->second.get();
}

void NoxViewManager::getFactoryTags(std::list<std::string>& tags) const {
    tags.clear();
    for (const auto& [tag, factory] : m_factories)
        tags.push_back(tag);
}

void NoxViewManager::addView(const std::string& tag, NoxView* view) {
    if (tag.empty() || !view) {
        delete view;
        return;
    }
    m_views[tag].reset(view);
}

NoxView* NoxViewManager::findView(const std::string& tag) const {
    const auto it = m_views.find(tag);
    return it == m_views.end() ? nullptr : it->second.get();
}

void NoxViewManager::deleteView(const std::string& tag) {
    QyTraceScope scope("NoxViewManager::deleteView", __FILE__, __LINE__, QyLevel::APP1);
    noxfw::traceArgs({{"tag", tag}});
    const auto it = m_views.find(tag);
    if (it == m_views.end()) {
        NoxErrorLine(__FILE__, __LINE__) << "Not in.";
        return;
    }
    m_views.erase(it);
}

void NoxViewManager::mapEntryInAllViews(NoxXEntry* entry) {
    for (auto& [tag, view] : m_views)
        view->mapEntry(entry);
}

void NoxViewManager::remapEntryInAllViews(NoxXEntry* entry) {
    for (auto& [tag, view] : m_views)
        view->remapEntry(entry);
}

void NoxViewManager::removeFromAllView(NoxXEntry* entry, bool cleanup) {
    for (auto& [tag, view] : m_views)
        view->removeEntry(entry, cleanup);
}

void NoxViewManager::clearViewCache() {
    QyTraceScope scope("NoxViewManager::clearViewCache", __FILE__, __LINE__, QyLevel::APP1);
    while (!m_views.empty())
        m_views.erase(m_views.begin());
}

void NoxViewManager::clear() {
    clearViewCache();
    m_factories.clear();
}

void NoxViewManager::dump(std::ostream& os) const {
    os << "------------------ view man -----------------------\n"
       << "factory num: " << m_factories.size() << "\n";
    int i = 0;
    for (const auto& [tag, factory] : m_factories)
        os << ++i << ") factory<key>: " << quote(tag) << "\n";
    os << "view num: " << m_views.size() << "\n";
    i = 0;
    for (const auto& [tag, view] : m_views) {
        os << ++i << ") view<key>: " << quote(tag) << "\n";
        view->dump(os);
    }
    os << std::string(52, '-') << "\n";
}
