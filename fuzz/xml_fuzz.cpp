// Feeds arbitrary bytes to the XML reader and walks the tree it builds through the handles.
// Then reads the same bytes from a file in small pieces (the first byte says how small): the
// events and the last markup must be those of the whole text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "results/xml_parser.h"

namespace {

// Every event with the text it carries.
class CEventLog : public CXmlEvents {
public:
    bool StartElement(const char* name, const XmlAttribute* attributes, size_t size) override {
        log += 'S';
        Put(name);
        for (size_t i = 0; i < size; ++i) {
            Put(attributes[i].name);
            Put(attributes[i].value);
        }
        return true;
    }
    bool EndElement() override {
        log += 'E';
        return true;
    }
    bool Text(const char* value) override {
        log += 'T';
        Put(value);
        return true;
    }
    bool Declaration(XmlNodeType kind, const char* name, const char* value) override {
        log += 'D' + std::to_string(kind);
        Put(name);
        Put(value);
        return true;
    }
    std::string log;

private:
    void Put(const char* text) {
        log += text ? std::to_string(std::string(text).size()) + ':' + text : std::string("-");
    }
};

void CompareWithPieces(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("xml_fuzz", 0);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        __builtin_trap();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CXmlParser whole;
    if (!whole.ParseFile(path)) {
        return;
    }
    std::string text;
    size_t count = 0;
    if (!ReadTextFile(path, text, count, 4096)) {
        __builtin_trap();
    }
    CEventLog expected;
    ReadXmlText(text.data(), expected);
    CXmlParser pieces;
    CEventLog events;
    if (!pieces.ReadFile(path, events, 1 + data[0] % 32) || events.log != expected.log ||
        pieces.GetLastMarkup() != whole.GetLastMarkup()) {
        __builtin_trap();
    }
}

}  // namespace

static size_t Walk(const CXmlElement& top) {
    // Visits every node once with an explicit stack, reading what a caller would read.
    size_t seen = 0;
    std::vector<CXmlElement> pending{top};
    while (!pending.empty()) {
        CXmlElement element = pending.back();
        pending.pop_back();
        ++seen;
        if (element.GetName()) {
            seen += element.GetAttributeValue(element.GetName(), "") != nullptr;
        }
        for (size_t i = 0; i < element.GetAttributeCount(); ++i) {
            const XmlAttribute* attribute = element.GetAttributeAt(i);
            if (!attribute || !attribute->name) {
                __builtin_trap();
            }
        }
        for (size_t i = 0; i < element.GetChildCount(); ++i) {
            CXmlElement child = element.GetChild(i);
            if (child.IsNull() || child.GetNode()->parent != element.GetNode()) {
                __builtin_trap();
            }
            pending.push_back(child);
        }
    }
    return seen;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<XmlNode> document = NewXmlNode(XML_DOCUMENT);
    document->parent = document.get();
    ParseXmlText(text.data(), document.get(), 4);
    CXmlElement root(document.get());
    Walk(root);
    (void)root.FindElement("File");
    (void)root.FindElement("Configuration");
    FreeXmlTree(std::move(document));
    if (size > 0) {
        CompareWithPieces(data, size);
    }
    return 0;
}
