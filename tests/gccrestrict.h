// GCC 12 at -O3 reports -Wrestrict inside std::string when a literal is put
// before a temporary string ("<" + std::to_string(n)): a false positive
// (GCC bug 105329). These bracket the test helpers where it arises, so that
// the tests build with -Werror and the warning stays on everywhere else.
// Where link-time optimisation inlines such code again it reports
// -Wstringop-overflow, which no pragma reaches: there the form is avoided.
#ifndef TESTS_GCCRESTRICT_H
#define TESTS_GCCRESTRICT_H

#if defined(__GNUC__) && !defined(__clang__)
#define GCC_RESTRICT_FALSE_POSITIVE_BEGIN \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define GCC_RESTRICT_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define GCC_RESTRICT_FALSE_POSITIVE_BEGIN
#define GCC_RESTRICT_FALSE_POSITIVE_END
#endif

#endif
