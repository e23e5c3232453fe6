// The results file: writing a search result as XML and reading it back.
//
// The file is "<?xml version="1.0"?>", a "parseResults" element and one "File" element per
// node, every attribute on its own line and indented by three blanks per level (at most
// 1020 blanks). Each node is written in full at most once per top-level file; a later
// occurrence is written with Multiple="1" and no nested elements, and a node's entry for
// itself is left out. Paths are written as they are, without escapes; a path holding a
// double quote is quoted with single quotes instead.
//
// The writer keeps its record of written nodes to itself and never touches the nodes'
// visited marks, so it may run while a search is still adding to other roots: a
// CResultsSaver writes each top-level file as the search finishes it. Writing and loading are
// iterative: a chain of any depth is fine.
//
// Loading restores paths, found flags and the sharing of nodes by path; line counts come
// back as 0. Not here: the document that owns the nodes, message boxes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CIncludeNode;
class CNodeStore;

// What the user is told when a file is rejected by LoadResultsFile.
inline constexpr char kInvalidResultsFileMessage[] =
    "The selected file is not a valid search results file.";
// What the user is told when LoadResultsFile found the file cut short.
inline constexpr char kIncompleteResultsFileMessage[] =
    "The selected file is incomplete: it ends before the end of the results. The results it "
    "holds have been loaded.";

// Where the writer's text goes. Write returns false when the bytes could not be written;
// the writer then stops at once.
class CResultsOutput {
public:
    virtual ~CResultsOutput() = default;
    [[nodiscard]] virtual bool Write(std::string_view text) = 0;
};

// Writes the whole file for roots, in order. False as soon as a write fails. With threads
// above 1, up to that many threads (three at most: making a text is quicker than writing it)
// make the roots' texts while one more writes them; the bytes are the same. The nodes must
// not change meanwhile.
[[nodiscard]] bool WriteResults(CResultsOutput& output, const std::vector<CIncludeNode*>& roots,
                                int threads = 1);

// The whole file as one string.
std::string FormatResults(const std::vector<CIncludeNode*>& roots);

// Writes the whole file to an open descriptor (standard output, say), retrying short writes.
// False when any write fails.
[[nodiscard]] bool WriteResultsToDescriptor(int fd, const std::vector<CIncludeNode*>& roots,
                                            int threads = 1);

// Saves the file at path: the text goes to a new file in the same folder, which is flushed
// to disk and then renamed over path. False when anything fails; the old file at path is
// then untouched and no temporary file is left behind. Only when the folder refuses the new
// file but path is a regular file the user may write is path rewritten in place; a failed
// write then leaves it incomplete, as any in-place write would. A name for an open
// descriptor (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) is written to that
// descriptor where it stands, as a redirection of standard output would be. After a failure
// errno tells why, when the failing call said so (it is left as it was otherwise).
[[nodiscard]] bool SaveResultsFile(const std::string& path, const std::vector<CIncludeNode*>& roots,
                                   int threads = 1);

// Saves a results file while the search that makes it is still running: each top-level
// file's text is written as soon as it is added, into a file that has no name in the folder
// until Finish (so a search of that folder never meets it), and Finish makes the file
// durable and puts it at path, as SaveResultsFile does. With threads above 1, the texts are
// made and written on other threads, as WriteResults does. A root must be complete when added; the
// search may meanwhile go on adding nodes for later roots.
class CResultsSaver {
public:
    // nullptr when path is not saved that way (an open descriptor's name, a device, a folder
    // that takes no unnamed file); save it with SaveResultsFile once the roots are known.
    static std::unique_ptr<CResultsSaver> Begin(const std::string& path, int threads = 1);
    // Unfinished, it leaves path as it was and nothing beside it.
    ~CResultsSaver();
    CResultsSaver(const CResultsSaver&) = delete;
    CResultsSaver& operator=(const CResultsSaver&) = delete;

    void Add(const CIncludeNode* root);
    // True when the whole file is at path. False leaves path as it was; SaveResultsFile with
    // the same roots then either saves it after all or says why not.
    [[nodiscard]] bool Finish();

private:
    class CImpl;
    explicit CResultsSaver(std::unique_ptr<CImpl> impl);
    std::unique_ptr<CImpl> m_impl;
};

// Reads the file at path, appending its top-level nodes to roots and every node it creates
// to allNodes, which owns them. Below the top level, every path maps to the first node in
// allNodes with that path. False when the file cannot be read, is empty, or does not begin
// with a "parseResults" element; nothing is added then. A file that ends before the end tag
// of its "parseResults" element (one cut short) still loads what it holds and gives true;
// *incomplete, when given, then becomes true (false otherwise). The file is read a piece at
// a time and never held whole, so loading takes little more memory than the nodes it adds.
[[nodiscard]] bool LoadResultsFile(const std::string& path, std::vector<CIncludeNode*>& roots,
                                   CNodeStore& allNodes, bool* incomplete = nullptr);
