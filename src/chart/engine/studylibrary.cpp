/*
 * Turns the bundled JSON study document into lookup structures and finds studies by exact key. The
 * first call that needs the library builds one static Library, which parses the document and then
 * reads each element of "indicators" into a StudyEntry. Entries copy their strings and numbers but
 * only point at expression trees, so they depend on the document held beside them.
 */
#include "chart/engine/studylibrary.h"

#include <QFile>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace ov {

namespace {

QString text(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

StudyParam readParam(const Json& p) {
    StudyParam out;
    out.key = p.at("key").get<std::string>();
    out.label = text(p.at("label"));
    out.value = p.at("value").get<double>();
    out.min = p.at("min").get<double>();
    out.max = p.at("max").get<double>();
    // A minimum of 0.5 gives a decimal, a minimum of 1 a whole number unless the key is one of
    // these two.
    out.decimal = out.min < 1 || out.key == "factor" || out.key == "offset";
    return out;
}

StudyEntry readEntry(const Json& e) {
    StudyEntry out;
    // The caller must pass an element of the stored document, not a temporary, since this address
    // and those of the expressions are kept.
    out.entry = &e;
    out.key = e.at("key").get<std::string>();
    out.name = text(e.at("name"));
    out.category = text(e.at("category"));
    out.pane = e.at("pane").get<std::string>();
    for (const Json& p : e.at("params")) out.params.push_back(readParam(p));
    for (const auto& [name, expr] : e.at("defs").items()) out.defs.push_back({name, &expr});
    for (const Json& s : e.at("series")) {
        out.series.push_back({text(s.at("label")), s.at("kind").get<std::string>(), &s.at("expr")});
    }
    // From here on fields may be absent and keep their defaults; the at() lookups above throw
    // instead.
    if (const auto it = e.find("levels"); it != e.end()) {
        for (const Json& level : *it) out.levels.push_back(level.get<double>());
    }
    if (const auto it = e.find("range"); it != e.end()) {
        out.range = std::pair(it->at(0).get<double>(), it->at(1).get<double>());
    }
    if (const auto it = e.find("note"); it != e.end()) out.note = text(*it);
    if (const auto it = e.find("volume"); it != e.end()) out.volume = it->get<bool>();
    if (const auto it = e.find("cloud"); it != e.end()) {
        out.cloud = std::pair(it->at(0).get<int>(), it->at(1).get<int>());
    }
    return out;
}

// The document and the entries that point into it, built in place so those pointers stay valid.
class Library {
public:
    Library() {
        QFile file(QStringLiteral(":/assets/studies.json"));
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("Study library not built in");
        const QByteArray bytes = file.readAll();
        // Must come before any entry is read: assigning the document later would leave their
        // pointers dangling.
        m_doc = Json::parse(bytes.cbegin(), bytes.cend());
        const Json& list = m_doc.at("indicators");
        m_entries.reserve(list.size());
        for (const Json& e : list) m_entries.push_back(readEntry(e));
    }
    // A copy's entries would still point into the source's document.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const Json& doc() const { return m_doc; }
    const std::vector<StudyEntry>& entries() const { return m_entries; }

private:
    Json m_doc;
    std::vector<StudyEntry> m_entries;
};

const Library& library() {
    // Initialization is thread-safe, and if the constructor throws, the next call tries again.
    static const Library lib;
    return lib;
}

}  // namespace

const StudyParam* StudyEntry::param(std::string_view k) const {
    for (const StudyParam& p : params) {
        if (p.key == k) return &p;
    }
    return nullptr;
}

const Json* StudyEntry::def(std::string_view name) const {
    for (const StudyNamedExpr& d : defs) {
        if (d.name == name) return d.expr;
    }
    return nullptr;
}

const Json& studyLibrary() {
    return library().doc();
}

const std::vector<StudyEntry>& studyDefinitions() {
    return library().entries();
}

const StudyEntry* findStudy(std::string_view key) {
    for (const StudyEntry& e : studyDefinitions()) {
        if (e.key == key) return &e;
    }
    return nullptr;
}

const StudyEntry* findStudy(QStringView key) {
    // Named so the bytes outlive the view during the search; the result points into the library,
    // not here.
    const QByteArray utf8 = key.toUtf8();
    return findStudy(std::string_view(utf8.constData(), size_t(utf8.size())));
}

}  // namespace ov
