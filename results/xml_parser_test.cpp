/*
 * Feeds short XML texts and temporary files to the parser and compares what comes out, written as
 * plain text, with expected strings. Two forms are used: DumpNode prints a built tree, and
 * CEventLog prints the events of a pass, so a wrong result shows up as a text difference. Parsing
 * writes into its input and results point into it, so the helpers take the text by value and
 * produce their output before that copy goes away. The case table for trees serves a second time
 * as input for reading files in small pieces, where the events of the whole text are the
 * reference.
 */
#include "results/xml_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/temp_tree_testutil.h"

namespace {

// One line per node, indented two blanks per level: kind, name, attributes as [n=v] (a
// missing value as [n]), and a value in braces.
void DumpNode(const CXmlElement& element, int depth, std::string& out) {
    // The element passed in gets no line of its own, so dumping the document node starts with the
    // top-level nodes at depth 0. The recursion suits the short texts of the table; the deep
    // nesting test walks its tree with a loop instead.
    for (size_t i = 0; i < element.GetChildCount(); ++i) {
        CXmlElement child = element.GetChild(i);
        out.append(static_cast<size_t>(depth) * 2, ' ');
        // The kind prints as its enum number, so expected strings start with 2 for an element, 3
        // for text and 9 to 12 for declarations.
        out += std::to_string(child.GetKind());
        out += ' ';
        out += child.GetName() ? child.GetName() : "-";
        for (size_t a = 0; a < child.GetAttributeCount(); ++a) {
            const XmlAttribute* attribute = child.GetAttributeAt(a);
            out += " [";
            out += attribute->name;
            // A null value and an empty one must stay apart in the dump: an attribute x without a
            // value prints as [x], while x='' prints as [x=].
            if (attribute->value) {
                out += '=';
                out += attribute->value;
            }
            out += ']';
        }
        if (child.GetValue()) {
            out += " {";
            out += child.GetValue();
            out += '}';
        }
        out += '\n';
        DumpNode(child, depth + 1, out);
    }
}

// Parses a text under a fresh document node and returns the dump. The nodes point into the local
// copy of the text, so the dump is made while both that copy and the tree exist.
std::string ParseAndDump(std::string text) {
    std::unique_ptr<XmlNode> document = NewXmlNode(XML_DOCUMENT);
    // The document node has to be its own parent, and whoever creates it sets that up before
    // parsing.
    document->parent = document.get();
    ParseXmlText(text.data(), document.get(), 4);
    std::string out;
    DumpNode(CXmlElement(document.get()), 0, out);
    FreeXmlTree(std::move(document));
    return out;
}

struct CParseCase {
    const char* name;
    const char* xml;
    const char* expected;
};

// Expected strings use DumpNode's format, with "-" for a null name. For example, "<a x=1 y='2'>"
// gives "2 a [x] [1] [y=2]": without a quote after '=', x stays without a value, the 1 is taken as
// another attribute name, and y is read normally. In the last case the byte C3 ends the name and
// is overwritten, so the text starts at A9 and takes in the '>'.
const CParseCase kParseCases[] = {
    {"declaration and comment before the root", "<?xml version=\"1.0\"?>\n<!-- hi -->\n<r/>",
     "2 r\n"},
    {"quotes of both kinds, blanks around '=', empty tag keeps the document current",
     "<a x = 'v' y=\"w\"/><b/>", "2 a [x=v] [y=w]\n2 b\n"},
    {"no blank needed between attributes", "<a x=\"1\"y=\"2\">", "2 a [x=1] [y=2]\n"},
    {"attribute without value", "<a x>", "2 a [x]\n"},
    {"attribute without value, then content", "<a x>text</a><b/>", "2 a [x]\n  3 - {text}\n2 b\n"},
    {"attribute without value ends an empty tag", "<a x/><b/>", "2 a [x]\n2 b\n"},
    {"'=' without a quote leaves the value null", "<a x=1 y='2'>", "2 a [x] [1] [y=2]\n"},
    {"text child", "<a>text</a>", "2 a\n  3 - {text}\n"},
    {"leading whitespace belongs to the text", "<a>  t u </a>", "2 a\n  3 - {  t u }\n"},
    {"whitespace-only content makes no node", "<a>  \n\t</a>", "2 a\n"},
    {"text after an empty tag without attributes is lost", "<a><b/>tail</a>", "2 a\n  2 b\n"},
    {"text after an empty tag with attributes is kept", "<a><b c='1'/>tail</a>",
     "2 a\n  2 b [c=1]\n  3 - {tail}\n"},
    {"end tag names are not compared", "<a></b><c/>", "2 a\n2 c\n"},
    {"text after an end tag that follows text is kept", "<a><b>x</b>y</a>z",
     "2 a\n  2 b\n    3 - {x}\n  3 - {y}\n3 - {z}\n"},
    {"text after an end tag that follows markup is lost", "<a><b/></a>lost<c/>",
     "2 a\n  2 b\n2 c\n"},
    {"text after a comment is kept, after a processing instruction lost",
     "<a><!-- c -->x<?p?>lost</a>", "2 a\n  3 - {x}\n"},
    {"surplus end tag at the top", "</x></y><z/>", "2 z\n"},
    {"entities stay literal", "<a v=\"&amp;&lt;&#65;\">&gt;</a>",
     "2 a [v=&amp;&lt;&#65;]\n  3 - {&gt;}\n"},
    {"markup characters inside a value", "<a v='<b>\"&'/>", "2 a [v=<b>\"&]\n"},
    {"CDATA is skipped with its text", "<a><![CDATA[x<y>]]>t</a>", "2 a\n  3 - {t}\n"},
    {"INCLUDE section is skipped", "<a><![INCLUDE[ <b/> ]]><c/></a>", "2 a\n  2 c\n"},
    {"other bracket sections go back to the scan", "<a><![cdata[<b/>]]></a>", "2 a\n  2 b\n"},
    {"doctype with an internal subset", "<!DOCTYPE r SYSTEM \"x>y\" [ <!ELEMENT r ANY> [] ]><r/>",
     "2 r\n"},
    {"entity declaration with a parameter name and a quoted '>'", "<!ENTITY % foo \"a>b\"><z/>",
     "9 %foo {\"a>b\"}\n2 z\n"},
    {"ATTLIST, ELEMENT and NOTATION kinds",
     "<!ATTLIST r x CDATA #IMPLIED><!ELEMENT r ANY><!NOTATION n SYSTEM 'x'>",
     "10 r {x CDATA #IMPLIED}\n11 r {ANY}\n12 n {SYSTEM 'x'}\n"},
    {"declaration without a name", "<!ELEMENT><z/>", "11 -\n2 z\n"},
    {"processing instruction inside content", "<a><?pi x?><b/></a>", "2 a\n  2 b\n"},
    {"stray '<' is passed over", "< a><b/>", "2 b\n"},
    {"unterminated comment ends the parse", "<a><!-- <b/>", "2 a\n"},
    {"unterminated value ends the parse", "<a x='v", "2 a [x=v]\n"},
    {"tag without '>' ends the parse", "<a", "2 a\n"},
    {"text at the end of the buffer", "<a>tail", "2 a\n  3 - {tail}\n"},
    {"a byte above 127 ends a name and is overwritten", "<a\xC3\xA9>x</a>",
     "2 a\n  3 - {\xA9>x}\n"},
};

TEST(XmlParserTest, ParsesTextAsDocumented) {
    for (const CParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        // A mismatch does not stop the loop, so one run reports each failing case, with its name
        // from the trace.
        EXPECT_EQ(ParseAndDump(c.xml), c.expected);
    }
}

// Writes each event as a line; stops the pass once `limit` events have come.
class CEventLog : public CXmlEvents {
public:
    // The default limit is out of reach in practice, so the pass runs to the end of the text. A
    // limit of 0 acts like 1, because an event is counted before the comparison.
    explicit CEventLog(size_t limit = SIZE_MAX) : m_limit(limit) {}

    // The name and the attributes are copied into a string at once, since with a file read in
    // pieces the pointers are good only until this call returns.
    bool StartElement(const char* name, const XmlAttribute* attributes, size_t size) override {
        std::string line = std::string("start ") + name;
        for (size_t i = 0; i < size; ++i) {
            line += std::string(" [") + attributes[i].name;
            if (attributes[i].value) {
                line += std::string("=") + attributes[i].value;
            }
            line += ']';
        }
        return Add(line);
    }
    bool EndElement() override { return Add("end"); }
    bool Text(const char* value) override { return Add(std::string("text {") + value + "}"); }
    bool Declaration(XmlNodeType kind, const char* name, const char* value) override {
        // Null names and values are replaced by "-" before they are joined, because building a
        // string from a null pointer is undefined.
        return Add("declaration " + std::to_string(kind) + " " + (name ? name : "-") + " {" +
                   (value ? value : "-") + "}");
    }

    std::string log;
    // Counts the events received, including the one answered with false.
    size_t count = 0;

private:
    // Logs first and decides afterwards, so the event that stops the pass is still in the log.
    // With a limit of 3 the answers are true, true, false, and the log has three lines.
    bool Add(const std::string& line) {
        log += line + "\n";
        return ++count < m_limit;
    }
    size_t m_limit;
};

// The log owns its characters, so it can be returned although the parsed copy ends here.
std::string EventsOf(std::string text, size_t limit = SIZE_MAX) {
    CEventLog events(limit);
    ReadXmlText(text.data(), events);
    return events.log;
}

TEST(XmlParserTest, ReportsEventsInDocumentOrder) {
    struct CEventCase {
        const char* name;
        const char* xml;
        const char* expected;
    };
    // In the case with '/' after a value, the slash ends element a at once. What is left of the
    // tag is then ordinary content and arrives as the text "y='2'>", not as a second attribute.
    const CEventCase cases[] = {
        {"a start tag comes with all its attributes, an empty tag with its end",
         "<a x='1' y>t<b z=\"2\"/></a>", "start a [x=1] [y]\ntext {t}\nstart b [z=2]\nend\nend\n"},
        {"surplus end tags are not reported", "</x><a></a></y><b/>",
         "start a\nend\nstart b\nend\n"},
        {"a '/' after a value ends the element", "<a x='1'/ y='2'>",
         "start a [x=1]\nend\ntext {y='2'>}\n"},
        {"elements open when the text ends get no end", "<a><b x='v", "start a\nstart b [x=v]\n"},
        {"a name cut by the end of the text", "<a><b", "start a\nstart b\n"},
        {"declarations, with or without a value", "<!ENTITY x 'y'><!ELEMENT><r/>",
         "declaration 9 x {'y'}\ndeclaration 11 - {-}\nstart r\nend\n"},
        {"a declaration cut short keeps what it read", "<!ENTITY x 'y", "declaration 9 x {'y}\n"},
    };
    for (const CEventCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EventsOf(c.xml), c.expected);
    }
}

// A handler that stops gets nothing more, wherever it stops.
TEST(XmlParserTest, StoppingEndsThePassAtOnce) {
    const std::string text = "<r a='1'><!ENTITY e 'v'>x<s/><t b='2'/>y</t></r><u><v c='3'";
    // The pass cuts its input with NUL bytes, so it gets a copy; the loop below needs the original
    // text again for each limit.
    CEventLog whole;
    std::string copy = text;
    ReadXmlText(copy.data(), whole);
    // Checked before the loop because the loop takes its range from this count. Too few events
    // would silently test fewer stopping points.
    ASSERT_EQ(whole.count, 10u);
    size_t lineEnd = 0;
    for (size_t limit = 1; limit <= whole.count; ++limit) {
        SCOPED_TRACE(limit);
        // Moves to just past the next newline, which works because each event here logs exactly
        // one line. For limit 1 the first line "start r [a=1]" has its newline at index 13, so
        // lineEnd becomes 14 and the prefix of 14 characters is that line. An event sent after the
        // stop would make the log longer than the prefix.
        lineEnd = whole.log.find('\n', lineEnd) + 1;
        EXPECT_EQ(EventsOf(text, limit), whole.log.substr(0, lineEnd));
    }
}

TEST(XmlParserTest, ReadFileReportsTheFileAndKeepsItsLastMarkup) {
    CTempTree dir;
    CXmlParser parser;
    CEventLog events;
    // The two newlines at the end of the file must not show up in the last markup checked below.
    ASSERT_TRUE(parser.ReadFile(dir.Write("r.xml", "<?xml?>\n<r><a k='v'/></r>\n\n"), events));
    EXPECT_EQ(events.log, "start r\nstart a [k=v]\nend\nend\n");
    EXPECT_EQ(parser.GetLastMarkup(), "</r>");
    EXPECT_TRUE(parser.GetDocument().IsNull());  // no tree is built

    // Shared by both failing reads, so the count of 0 shows that neither of them reported
    // anything.
    CEventLog none;
    EXPECT_FALSE(parser.ReadFile(dir.Path("missing.xml"), none));
    EXPECT_FALSE(parser.ReadFile(dir.Write("empty.xml", ""), none));
    EXPECT_EQ(none.count, 0u);
    // The "</r>" of the earlier successful read must not survive a failed one, or a caller could
    // take the old ending for the new file's.
    EXPECT_EQ(parser.GetLastMarkup(), "");
}

// A file read a few bytes at a time gives the events and the last markup of the whole
// text, wherever the pieces end: inside names, values, comments, sections and declarations.
TEST(XmlParserTest, ReadingInPiecesReportsWhatTheWholeTextReports) {
    std::vector<std::string> texts;
    // Only the texts are taken over; the expected tree dumps do not apply to events.
    for (const CParseCase& c : kParseCases) {
        texts.push_back(c.xml);
    }
    texts.push_back("<r a='1'><!ENTITY e 'v'>x<s/><t b='2'/>y</t></r><u><v c='3'");
    texts.push_back("<!DOCTYPE r [ <!ENTITY x 'a>b'> ]><![INCLUDE[ <i/> ]]><r><![CDATA[c]]>t</r>");
    // The comment and the name are both longer than the largest piece size tried below, 4096, so
    // single stretches of markup have to outgrow a piece.
    texts.push_back("<parseResults><File Name='a'><!-- " + std::string(9000, '-') +
                    " --><File Name='" + std::string(5000, 'n') + "'/></File></parseResults>\n");
    // The NUL cuts the rest of the first 4095-byte block, so the start tag is joined to
    // text from the next block.
    texts.push_back("<a><b x='" + std::string(1, '\0') + std::string(4200, 'y') + "'/></a>  ");
    // Longer than a window may grow to by doubling, and a last markup longer than is kept
    // along the way (and one such stretch followed by more markup).
    texts.push_back("<r a='1'><!--" + std::string(600000, 'c') + "--><s/></r>");
    // The tag is never closed, so the last markup runs from "<x" through the 70000-character value
    // and its closing quote, without the blanks and newline behind it.
    texts.push_back("<r><x a='" + std::string(70000, 'v') + "'  \n");
    texts.push_back("<r><!--" + std::string(70000, 'c') + "--></r>");
    CTempTree dir;
    for (size_t t = 0; t < texts.size(); ++t) {
        std::string name = "t";  // appended: GCC 12 warns wrongly on "t" + std::string
        name += std::to_string(t);
        name += ".xml";
        const std::string path = dir.Write(name, texts[t]);
        std::string text;
        size_t count = 0;
        // The reference text comes from the same block-wise reading that drops the rest of a block
        // after a NUL. Parsing texts[t] directly would end at the NUL and miss the later blocks.
        if (!ReadTextFile(path, text, count, 4096)) {
            continue;  // an empty text
        }
        CEventLog expected;
        ReadXmlText(text.data(), expected);
        // Supplies the reference for the last markup, which ReadXmlText does not give.
        CXmlParser whole;
        ASSERT_TRUE(whole.ParseFile(path));
        // With pieces of one byte, a boundary can fall between two characters of a name, a quoted
        // value or a closing "-->". The largest size holds most of the short texts whole.
        for (size_t piece : {1, 2, 3, 7, 16, 17, 100, 4096}) {
            SCOPED_TRACE("text " + std::to_string(t) + ", pieces of " + std::to_string(piece));
            // A new parser and log for each size keep results of one reading out of the next.
            CXmlParser parser;
            CEventLog events;
            ASSERT_TRUE(parser.ReadFile(path, events, piece));
            EXPECT_EQ(events.log, expected.log);
            EXPECT_EQ(parser.GetLastMarkup(), whole.GetLastMarkup());
        }
    }
}

TEST(XmlParserTest, HandlesAndQueries) {
    std::string text = "<r><a k='1' k='2' e=''><t>x</t><b n='deep'/></a><b n='late'/></r>";
    std::unique_ptr<XmlNode> document = NewXmlNode(XML_DOCUMENT);
    document->parent = document.get();
    ParseXmlText(text.data(), document.get(), 4);
    // The document's only child is r, and r has two children: a at index 0 and the later b at
    // index 1.
    CXmlElement root = CXmlElement(document.get()).GetChild(0);
    CXmlElement a = root.GetChild(0);

    EXPECT_STREQ(a.GetAttributeValue("k", "none"), "1");     // first match wins
    EXPECT_STREQ(a.GetAttributeValue("e", "none"), "");      // empty is a value
    EXPECT_STREQ(a.GetAttributeValue("K", "none"), "none");  // case-sensitive
    EXPECT_EQ(a.GetAttribute("missing"), nullptr);

    EXPECT_FALSE(root.GetChild(1).IsNull());
    EXPECT_TRUE(root.GetChild(2).IsNull());  // index equal to the count
    EXPECT_EQ(root.GetChild(2).GetChildCount(), 0u);
    EXPECT_EQ(root.GetChild(2).GetName(), nullptr);
    // A null handle can be queried like a real one and answers with the default, so callers may
    // chain lookups without checking each step.
    EXPECT_STREQ(root.GetChild(2).GetAttributeValue("n", "d"), "d");

    // Depth first: the b inside a comes before the later sibling b.
    EXPECT_STREQ(root.FindElement("b").GetAttributeValue("n", ""), "deep");
    // Text nodes have no name but their siblings' subtrees are still searched.
    EXPECT_TRUE(root.FindElement("nothing").IsNull());
    // Searching from a null handle gives a null handle again, even though the tree does contain a
    // b.
    EXPECT_TRUE(root.GetChild(5).FindElement("b").IsNull());
    EXPECT_EQ(root.FindElement("t").GetChild(0).GetKind(), XML_TEXT);
    FreeXmlTree(std::move(document));
}

// The names the walk visits, space-separated ("-" for a nameless node), entering no element
// named skipName.
std::string WalkNames(std::string text, const char* skipName) {
    std::unique_ptr<XmlNode> document = NewXmlNode(XML_DOCUMENT);
    document->parent = document.get();
    ParseXmlText(text.data(), document.get(), 4);
    std::string out;
    // The temporary handle may go away at once, since the walk keeps pointers to the nodes and not
    // to the handle. The tree itself must stay until the loop is done.
    CXmlDescendantWalk walk{CXmlElement(document.get())};
    while (const XmlNode* node = walk.Next()) {
        out += out.empty() ? "" : " ";
        out += node->name ? node->name : "-";
        // The name is written before this test, so a skipped element still appears in the result.
        // Text nodes have a null name, which must be ruled out before a string is built from it.
        // SkipChildren applies to the node Next has just returned, so it has to be called before
        // the next step.
        if (skipName && node->name && std::string(node->name) == skipName) {
            walk.SkipChildren();
        }
    }
    FreeXmlTree(std::move(document));
    return out;
}

TEST(XmlParserTest, DescendantWalkIsPreOrderAndSkipsOnRequest) {
    // In the pre-order case, b carries an empty attribute on purpose: text after an empty tag
    // without attributes is lost, and the "-" for the text node t would then be missing from "r a
    // b - c".
    struct {
        const char* name;
        const char* xml;
        const char* skipName;
        const char* expected;
    } const cases[] = {
        {"empty document", "", nullptr, ""},
        {"pre-order over every kind", "<r><a><b x=''/>t</a><c/></r>", nullptr, "r a b - c"},
        {"skipped element is visited, its subtree is not", "<r><a><b/></a><a2><b/></a2></r>", "a",
         "r a a2 b"},
        {"skip at the last child ends the walk", "<r><a><b/></a></r>", "r", "r"},
        {"skip on a leaf changes nothing", "<r><b/><c/></r>", "b", "r b c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WalkNames(c.xml, c.skipName), c.expected);
    }
}

TEST(XmlParserTest, DeepNestingParsesAndFreesWithoutRecursion) {
    // Deep enough that using one call frame per level would be likely to exhaust a usual stack, in
    // parsing, searching or freeing.
    const int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "<e>";
    }
    text += "<leaf/>";
    for (int i = 0; i < depth; ++i) {
        text += "</e>";
    }
    std::unique_ptr<XmlNode> document = NewXmlNode(XML_DOCUMENT);
    document->parent = document.get();
    ParseXmlText(text.data(), document.get(), 4);
    CXmlElement element(document.get());
    int levels = 0;
    // Goes down one level at a time as long as the only child is an e. The innermost e has the
    // leaf as its only child, so the name test ends the loop there with levels equal to depth.
    while (element.GetChildCount() == 1 && element.GetChild(0).GetName() &&
           std::string(element.GetChild(0).GetName()) == "e") {
        element = element.GetChild(0);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    // The search must pass through the whole depth to reach the leaf, so it is tested for
    // recursion too.
    EXPECT_FALSE(CXmlElement(document.get()).FindElement("leaf").IsNull());
    FreeXmlTree(std::move(document));
}

TEST(XmlParserTest, ParseFileReadsAndRejects) {
    CTempTree dir;
    // One parser is used throughout, so the steps also show that a failure leaves no tree and that
    // a later parse can still succeed.
    CXmlParser parser;
    EXPECT_TRUE(parser.GetDocument().IsNull());

    EXPECT_FALSE(parser.ParseFile(dir.Write("empty.xml", "")));
    EXPECT_TRUE(parser.GetDocument().IsNull());
    EXPECT_FALSE(parser.ParseFile(dir.Path("missing.xml")));
    EXPECT_FALSE(parser.ParseFile(dir.Root()));  // a directory reads no bytes

    // Malformed files still parse; a 10,000-byte file spans several read blocks.
    std::string big = "<r>" + std::string(10000, 'x') + "</r>";
    ASSERT_TRUE(parser.ParseFile(dir.Write("big.xml", big)));
    CXmlElement document = parser.GetDocument();
    EXPECT_EQ(document.GetKind(), XML_DOCUMENT);
    // The text must come back as one node of full length, with no gap or stray byte where two read
    // blocks meet.
    EXPECT_EQ(std::string(document.GetChild(0).GetChild(0).GetValue()), std::string(10000, 'x'));

    // Parsing succeeds although there is no markup, and the characters before a first tag make no
    // text node, so the document is present but has no children. The handle taken from big.xml is
    // not used after this, as its tree has been replaced.
    ASSERT_TRUE(parser.ParseFile(dir.Write("bad.xml", "not xml at all")));
    EXPECT_EQ(parser.GetDocument().GetChildCount(), 0u);

    parser.Clear();
    EXPECT_TRUE(parser.GetDocument().IsNull());
}

TEST(XmlParserTest, ReadTextFileCutsTheBlockAtANulByte) {
    CTempTree dir;
    // Block 4096 reads 4095 bytes at a time: the NUL drops the rest of the first block only.
    std::string bytes = "ab" + std::string(1, '\0') + std::string(4092, 'c') + "tail";
    // The 2 + 1 + 4092 bytes fill the first block of 4095 exactly, so "tail" starts the second
    // block and is kept.
    std::string path = dir.Write("nul.txt", bytes);
    std::string buffer;
    size_t count = 0;
    ASSERT_TRUE(ReadTextFile(path, buffer, count, 4096));
    // The count covers bytes read, not bytes kept: 4099 here, while the buffer holds only 6
    // characters.
    EXPECT_EQ(count, bytes.size());
    EXPECT_EQ(buffer, "abtail");

    // The buffer and count still hold the previous result at this point, so the checks below show
    // that a failed open resets both.
    EXPECT_FALSE(ReadTextFile(dir.Path("missing"), buffer, count, 4096));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
