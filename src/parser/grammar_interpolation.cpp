// grammar_interpolation.cpp — "${expr}" and the numerical form "#{expr; m1M3}"
// in static text, and the lone-expression entry used by ?eval.
#include <algorithm>
#include <string>

#include "core/tree/dollar_variable.h"
#include "error/error_notes.h"
#include "parser/grammar.h"
#include "parser/grammar_expression.h"
#include "parser/grammar_helpers.h"

namespace tovarn {

// Entered with the lexer at the two-character opener. The saved lexical mode is put back on every
// return path, success or failure, so the caller resumes in its own mode.
Result<Element> Parser::parse_interpolation(Pos start, bool numerical) {
  lexer_.advance(2);  // "${" or "#{"
  const LexMode saved = mode_;
  mode_ = LexMode::Interpolation;
  auto restore = [&] { mode_ = saved; };

  auto payload = std::make_unique<DollarVariable>();
  payload->numerical = numerical;
  // The message of a template that ends inside the interpolation is the
  // fixed end-of-file text at the end; the note says where it was opened.
  auto unclosed = [&](Error e) {
    if (e->text.starts_with("Unexpected end of file reached."))
      add_error_note(*e, std::string("The \"") + (numerical ? "#{" : "${") + "\" at line " + std::to_string(start.line) +
                         ", column " + std::to_string(start.column) + " was not closed with \"}\".");
    return e;
  };
  Result<ExprPtr> expr = parse_expression(*this);
  if (!expr.ok()) {
    restore();
    return unclosed(expr.take_error());
  }
  payload->expr = std::move(expr).value();
  const Expr& x = *payload->expr;
  // Set only for "${...}" whose expression is a plain variable or a variable member; "#{...}"
  // never sets it.
  payload->reads_only = !numerical && (x.kind == ExprKind::Variable || as_variable_member(x));

  auto fail = [&](Error e) -> Result<Element> {
    restore();
    return e;
  };
  if (numerical) {
    if (Status st = literal_only_check(*this, *payload->expr, "number", kRejectedForNumber); !st.ok())
      return fail(st.take_error());
    Result<const Token*> next = peek_tok();
    if (!next.ok()) return fail(next.take_error());
    if ((*next)->kind == Tok::Semicolon) {
      (void)next_tok();
      Result<Token> fmt = next_tok();
      if (!fmt.ok()) return fail(fmt.take_error());
      if (fmt->kind != Tok::Ident) {
        // A number after the semicolon, as in "#{x; 2}", is quoted in the message; other tokens
        // are described by tok_desc.
        std::string desc = fmt->kind == Tok::Number ? "\"" + fmt->text + "\"" : tok_desc(*fmt);
        return fail(error_at(*fmt, "Encountered " + desc + ", but was expecting pattern: <ID>"));
      }
      Result<LegacyNumberFormat> digits = legacy_number_format(*this, *fmt);
      if (!digits.ok()) return fail(digits.take_error());
      payload->min_fraction_digits = static_cast<int8_t>(digits->min_fraction_digits);
      payload->max_fraction_digits = static_cast<int8_t>(digits->max_fraction_digits);
    }
  }

  Result<Token> end = next_tok();
  if (!end.ok()) return fail(end.take_error());
  if (end->kind == Tok::Eof) {
    Pos here = lexer_.pos();
    // Points one column before the lexer's position, clamped to column 1 so it never reaches 0.
    Pos at{here.line, std::max<uint32_t>(1, here.column - 1)};
    return fail(unclosed(error_at(at, unexpected_eof_message({"\"{\""}))));
  }
  if (end->kind != Tok::InterpolationEnd)
    return fail(error_at(*end, "Expected \"}\" to close the interpolation, but found " + tok_desc(*end) + "."));
  // The mode is restored before the lookahead is discarded, so the next token is read afresh in
  // the caller's mode.
  restore();
  discard_lookahead();

  Element e(ElementKind::DollarVariable, start.line, start.column);
  e.data = std::move(payload);
  return e;
}

}  // namespace tovarn
