// template_name_format_test.cpp — tests of the template-name functions:
// relative names, normalisation, absolute names, resolution inside a
// template, localized candidates and acquisition expansion.
#include "cache/template_name_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovarn {
namespace {

using Names = std::vector<std::string>;

// Tail of the refusal message for names that climb above the root; the tests build the full text
// as "Template name \"" + name + kLeavesRoot, so the quoted name sits between the two parts.
const char* kLeavesRoot = "\" is not valid. It doesn't stay within the template root directory.";

TEST(TemplateNameFormat, ToRootBasedName) {
  struct Case {
    std::string base, target, want;
  };
  // Traced example: base "dir/t.tvl" has folder "dir/", so target "x.tvl" gives "dir/x.tvl" and
  // the empty target gives just "dir/"; a base without "/" has an empty folder.
  const std::vector<Case> cases = {
      {"dir/t.tvl", "x.tvl", "dir/x.tvl"},
      {"dir/", "x.tvl", "dir/x.tvl"},
      {"t.tvl", "x.tvl", "x.tvl"},
      {"", "x.tvl", "x.tvl"},
      {"a/b/c.tvl", "../x.tvl", "a/b/../x.tvl"},  // nothing resolved here
      {"a/b/c.tvl", "./x.tvl", "a/b/./x.tvl"},
      {"t.tvl", "/x.tvl", "x.tvl"},
      {"dir/t.tvl", "/sub/x.tvl", "sub/x.tvl"},
      {"s://host/d/t.tvl", "/x.tvl", "s://x.tvl"},
      {"s://host/d/t.tvl", "x.tvl", "s://host/d/x.tvl"},
      {"dir/t.tvl", "s://y", "s://y"},
      {"s://a/b", "q://y/z", "q://y/z"},
      {"dir/t.tvl", "/", ""},
      {"dir/t.tvl", "", "dir/"},
      // "://" at the very start is no scheme.
      {"dir/t.tvl", "://x", "dir/://x"},
      {"://host/t.tvl", "/x.tvl", "x.tvl"},
  };
  // Each case is checked on its own, and the streamed base and target identify which one failed.
  for (const Case& c : cases) {
    EXPECT_EQ(TemplateNameFormat::to_root_based_name(c.base, c.target), c.want)
        << "base=" << c.base << " target=" << c.target;
  }
}

// A ".." cancels the segment before it only when a "/" follows it, which is why "a/.." and ".."
// stay as written. A single leading "/" is dropped ("//x" gives "/x"), except that "/" alone is
// kept.
TEST(TemplateNameFormat, NormalizeAccepted) {
  struct Case {
    std::string in, want;
  };
  // Traced example: "a/b/c/../../d" — the first "../" removes "c", the second removes "b", leaving
  // "a/d".
  const std::vector<Case> cases = {
      {"a/b/../c", "a/c"},
      {"x/../c", "c"},
      {"/a/./b", "a/b"},
      {"./x", "x"},
      {"//x", "/x"},
      {"/", "/"},
      {".", "."},
      {"", ""},
      {"./", ""},
      {"a/..", "a/.."},  // trailing ".." has no following "/"
      {"..", ".."},
      {"a/b/c/../../d", "a/d"},
      {"a/./../b", "a/b"},  // "." counts as a segment that ".." cancels
      {"./../x", "x"},
      {"a/././b", "a/b"},
      {"a/b/", "a/b/"},
      {"/x", "x"},
      {"s://x/../y", "s://y"},  // the scheme is a segment like any other
      {"a//../b", "a/b"},       // the empty segment is cancelled
  };
  for (const Case& c : cases) {
    auto r = TemplateNameFormat::normalize_root_based_name(c.in);
    // ASSERT rather than EXPECT, so that a refused name stops before r.value() is read, with the
    // error's user message printed.
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().to_user_message();
    EXPECT_EQ(r.value(), c.want) << c.in;
  }
}

// Every name here needs more ".." segments than it has segments before them, so normalisation must
// refuse it with a Misc error.
TEST(TemplateNameFormat, NormalizeRefused) {
  const std::vector<std::string> leaving = {"/../x", "a/../../x", "../x", "../",
                                            "a/b/../../../c"};
  for (const std::string& in : leaving) {
    auto r = TemplateNameFormat::normalize_root_based_name(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error().kind(), ErrorKind::Misc);
    // The message quotes the name as given, not the partly normalised text.
    EXPECT_EQ(r.error()->text, "Template name \"" + in + kLeavesRoot) << in;
  }

  // Built with an explicit length of 11 so that the embedded NUL and the text after it stay in the
  // string; the char-pointer constructor would stop at the NUL.
  std::string with_nul("a\0b/../../c", 11);
  auto r = TemplateNameFormat::normalize_root_based_name(with_nul);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Misc);
  // This name also climbs above the root, yet the NUL message is the one expected, so the NUL
  // check must win over the root check.
  EXPECT_EQ(r.error()->text, "Template name \"" + with_nul +
                                 "\" is not valid. Null character (\\u0000) in the name; "
                                 "possible attack attempt");
}

// The list mixes accepted names, refused names and names that are already normal. The predicate
// must be true exactly when normalisation succeeds and returns the input unchanged.
TEST(TemplateNameFormat, NormalizedNamesAreRecognisedWithoutNormalising) {
  const std::vector<std::string> names = {
      "a/b/../c", "x/../c", "/a/./b", "./x", "//x", "/", ".", "", "./", "a/..", "..", "a/./../b", "./../x",
      "a/b/", "/x", "s://x/../y", "a//b", "a//../b", "/../x", "../x", "../", "x/..y", "x/.y", "a.b/c",
      "dir/page_en_US.tvl", "./.", "a/.", std::string("a\0b", 3), "...", ".../x"};
  for (const std::string& n : names) {
    Result<std::string> normalized = TemplateNameFormat::normalize_root_based_name(n);
    EXPECT_EQ(TemplateNameFormat::is_normalized_root_based_name(n), normalized.ok() && *normalized == n) << n;
  }
}

// A "/" is prefixed unless the name already starts with one or has a scheme; "://" at index 0 is
// no scheme, so "://x" becomes "/://x".
TEST(TemplateNameFormat, RootBasedNameToAbsoluteName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x", "/x"}, {"", "/"}, {"/x", "/x"}, {"s://x", "s://x"}, {"a/b", "/a/b"}, {"://x", "/://x"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(TemplateNameFormat::root_based_name_to_absolute_name(in), want) << in;
}

// Unlike to_root_based_name, the name is resolved against the base's folder. Segments that climb
// above the root are kept as leading "../" rather than refused. An absolute name keeps its "/",
// and an empty name gives the folder with no trailing "/".
TEST(TemplateNameFormat, ResolveTemplateName) {
  struct Case {
    std::string base, name, want;
  };
  // Traced example: base "a/b/c.tvl" has folder "a/b"; in "../../../../x" two ".." cancel "b" and
  // "a", and the remaining two are kept, giving "../../x".
  const std::vector<Case> cases = {
      {"pages/home.tvl", "footer.tvl", "pages/footer.tvl"},
      {"pages/home.tvl", "../lib/x.tvl", "lib/x.tvl"},
      {"pages/home.tvl", "./a//b.tvl", "pages/a/b.tvl"},
      {"pages/home.tvl", "/abs.tvl", "/abs.tvl"},
      {"home.tvl", "../x.tvl", "../x.tvl"},
      {"home.tvl", "x.tvl", "x.tvl"},
      {"/home.tvl", "x.tvl", "x.tvl"},  // the only "/" at index 0
      {"a/b/c.tvl", "../../../../x", "../../x"},
      {"a/b/c.tvl", "../../x/../y", "y"},
      {"a/b/c.tvl", "", "a/b"},
      {"", "", ""},
      {"a/b.tvl", "..", ""},
      {"pages/home.tvl", "s://x/../y", "s://x/../y"},  // schemes pass untouched
      {"pages/home.tvl", "://x", "://x"},              // "://" anywhere counts here
      // The base's scheme survives; only the path after it is resolved.
      {"s://host/d/t.tvl", "x.tvl", "s://host/d/x.tvl"},
      {"s://host/d/t.tvl", "../x.tvl", "s://host/x.tvl"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_template_name(c.base, c.name), c.want) << "base=" << c.base << " name=" << c.name;

  // Plain names beside a plain folder are joined directly; the same names
  // written so that the segments must be resolved give the same result.
  const std::vector<std::pair<std::string, std::string>> plain = {
      {"pages/home.tvl", "x.tvl"}, {"a/b/c.tvl", "d/e.tvl"}, {"home.tvl", "sub/x.tvl"}, {"a/home.tvl", "x"}};
  // Each plain pair must give the same result when written in three ways: with "./" before the
  // name, with a cancelled "y/../" before it, and with "./" before the base.
  for (const auto& [base, name] : plain) {
    std::string want = resolve_template_name(base, name);
    EXPECT_EQ(resolve_template_name(base, "./" + name), want) << base << " " << name;
    EXPECT_EQ(resolve_template_name(base, "y/../" + name), want) << base << " " << name;
    EXPECT_EQ(resolve_template_name("./" + base, name), want) << base << " " << name;
  }

  // A name that climbs above the root survives resolution and is rejected later.
  auto r = TemplateNameFormat::normalize_root_based_name(resolve_template_name("home.tvl", "../x.tvl"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error()->text, std::string("Template name \"../x.tvl") + kLeavesRoot);
}

// "_" + locale is inserted before the first "." of the whole name, even inside a folder, or at the
// end if there is none. The locale then loses its last "_" part at each step, and the bare name
// comes last.
TEST(TemplateNameFormat, LocalizedCandidates) {
  struct Case {
    std::string name, locale;
    Names want;
  };
  // Traced example: "ja_JP_JP" gives "ja_JP_JP", then "ja_JP", then "ja", then the bare name;
  // "en__US" drops to "en_" first. An empty locale still yields "page_.tvl".
  const std::vector<Case> cases = {
      {"page.tvl", "en_US", {"page_en_US.tvl", "page_en.tvl", "page.tvl"}},
      {"page.tvl", "", {"page_.tvl", "page.tvl"}},
      {"mail", "de_AT", {"mail_de_AT", "mail_de", "mail"}},
      {"lib.tvl", "de", {"lib_de.tvl", "lib.tvl"}},
      {"a.b.tvl", "fr", {"a.b_fr.tvl", "a.b.tvl"}},
      {"docs.old/page", "en", {"docs_en.old/page", "docs.old/page"}},
      {"x.tvl", "ja_JP_JP", {"x_ja_JP_JP.tvl", "x_ja_JP.tvl", "x_ja.tvl", "x.tvl"}},
      {"x.tvl", "en__US", {"x_en__US.tvl", "x_en_.tvl", "x_en.tvl", "x.tvl"}},
      {".tvl", "en", {"_en.tvl", ".tvl"}},
      {"", "en", {"_en", ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(localized_candidates(c.name, c.locale), c.want) << c.name << " / " << c.locale;
}

// Only a "*" that is a whole segment triggers expansion. The folders before the last such "*" are
// dropped one at a time from the end, down to the bare remainder.
TEST(TemplateNameFormat, AcquisitionNames) {
  struct Case {
    std::string candidate;
    Names want;
  };
  const std::vector<Case> cases = {
      {"a/b/*/x.tvl", {"a/b/x.tvl", "a/x.tvl", "x.tvl"}},
      {"x.tvl", {"x.tvl"}},
      {"a/b/x.tvl", {"a/b/x.tvl"}},
      {"*/x.tvl", {"x.tvl"}},
      {"a/*/b/*/x.tvl", {"a/b/x.tvl", "a/x.tvl", "x.tvl"}},  // only the last "*" counts
      {"a/*/*/x.tvl", {"a/x.tvl", "x.tvl"}},
      {"a/*/sub/x.tvl", {"a/sub/x.tvl", "sub/x.tvl"}},
      {"a/b*/x.tvl", {"a/b*/x.tvl"}},  // "*" must be the whole segment
      {"a/*", {"a/", ""}},
      {"a//*/x", {"a//x", "a/x", "x"}},  // empty segments kept
  };
  for (const Case& c : cases) EXPECT_EQ(acquisition_names(c.candidate), c.want) << c.candidate;
}

// Locale-major order: every acquisition name for the most specific locale comes before any name
// for a shorter locale, and the unlocalized names come last.
TEST(TemplateNameFormat, LookupCandidateOrder) {
  struct Case {
    std::string name, locale;
    Names want;
  };
  const std::vector<Case> cases = {
      {"a/b/*/x.tvl",
       "en_US",
       {"a/b/x_en_US.tvl", "a/x_en_US.tvl", "x_en_US.tvl", "a/b/x_en.tvl", "a/x_en.tvl", "x_en.tvl",
        "a/b/x.tvl", "a/x.tvl", "x.tvl"}},
      // An empty locale gives no localized candidates at all for includes.
      {"a/*/x.tvl", "", {"a/x.tvl", "x.tvl"}},
      {"lib.tvl", "", {"lib.tvl"}},
      {"lib.tvl", "de", {"lib_de.tvl", "lib.tvl"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup_candidate_names(c.name, c.locale), c.want) << c.name;
}

}  // namespace
}  // namespace tovarn
