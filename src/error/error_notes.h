// error_notes.h — suggestions that go with an error ("Did you mean `user`?"),
// shown beside its fixed message (Python: exception notes), never inside it.
//
// They are kept in a table beside the error records rather than in the
// record: only the few errors that get a suggestion pay for it, and the
// record, which every unit of the engine includes, keeps its layout. A
// record's notes go when the record is deleted (ErrorDeleter), so an address
// reused by a later error never inherits them. Standard library only.
//
//   add_error_note(*e, "Did you mean `user`?");
//   for (const std::string& n : error_notes(*e)) ...
#pragma once

#include <string>
#include <vector>

#include "error/template_error.h"

namespace tovarn {

void add_error_note(const TemplateError& e, std::string note);

// The notes of `e` in the order they were added (empty for most errors).
std::vector<std::string> error_notes(const TemplateError& e);

// Called by ErrorDeleter: forgets the notes of a record being deleted.
void drop_error_notes(const TemplateError* e) noexcept;

}  // namespace tovarn
