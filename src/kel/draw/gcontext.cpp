/*
 * Bundles what drawing code reads of the application; all but the language are borrowed pointers,
 * so the application must outlive the context.
 */
#include "kel/draw/gcontext.h"

#include "kel/model/dbgroup.h"
#include "kel/model/kapp.h"

GDrawContext GDrawContext::of(KelApplication& application) {
    GDrawContext context;
    context.language = application.getCurrentLanguage();
    context.selection = &application.getSelection();
    context.databases = &application.getDatabases();
    context.palette = &application.getPalette();
    return context;
}

KelObject* GDrawContext::lookUp(const KelUIdent& identity) const {
    if (!identity.isSet() || !databases) return nullptr;
    return databases->getObject(identity);
}

// The palette is const, so find() is used: operator[] would have to insert missing ids.
GColor GDrawContext::colour(int id) const {
    if (!palette) return GColor();
    const auto found = palette->find(id);
    return found == palette->end() ? GColor() : found->second;
}
