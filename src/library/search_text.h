// What the search box's text means to the full-text index. A valid FTS5 expression
// (words, "phrases", prefix*, AND/OR/NOT, NEAR, column:) means what FTS5 says; any
// other text (AC/DC, Guns N' Roses, 7-11) is searched as its plain words. A user who
// wants an operator word itself puts it in double quotes: "AND", "NOT".
// Thread contract: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace app_lib::library {

// True for the errors FTS5 gives a text it cannot read as an expression, as opposed
// to a failure of the database itself.
bool is_unreadable_query(std::string_view error);

// The text as an expression of plain words: each run of non-blank characters becomes
// one quoted phrase, so punctuation only separates the words the index holds.
std::string plain_words_query(std::string_view text);

}  // namespace app_lib::library
