// Feeds arbitrary bytes to the XML reader and walks the tree it builds through the handles.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "results/xml_parser.h"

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
    return 0;
}
