#pragma once

#include <QString>
#include <QStringView>

#include <unicode/uversion.h>

#include <functional>
#include <memory>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

// One compiled ICU regular expression, applied to a QString's UTF-16 units.
// The text engine's patterns follow ICU syntax and semantics (full Unicode
// case folding when matching case-insensitively, ICU's \p{...} classes), so
// they run on ICU rather than on Qt's engine.
//
// A VoiceRegex is immutable after construction and may be shared between
// threads: every call makes its own matcher from the compiled pattern.
class VoiceRegex
{
public:
    enum class CaseSensitivity { Sensitive, Insensitive };

    struct Span
    {
        qsizetype start = -1;
        qsizetype end = -1;
    };
    struct Match
    {
        Span whole;
        std::vector<Span> groups; // groups[0] is capture group 1; unset groups are {-1, -1}
    };

    VoiceRegex() = default;
    explicit VoiceRegex(QStringView pattern, CaseSensitivity cs = CaseSensitivity::Sensitive);
    ~VoiceRegex();
    VoiceRegex(VoiceRegex &&) noexcept;
    VoiceRegex &operator=(VoiceRegex &&) noexcept;

    // False when the pattern failed to compile; every operation is then a no-op.
    bool isValid() const { return m_pattern != nullptr; }

    // Replaces every non-overlapping match, left to right, by the template,
    // in which "$n" is capture group n and "\x" is the character x.
    // Returns `text` itself (shared, not copied) when nothing matched, and
    // also when matching fails at run time (ICU's backtracking limits).
    QString replaceAll(const QString &text, QStringView replacementTemplate, bool *changed = nullptr) const;
    // Same, with the replacement inserted exactly as given.
    QString replaceAllLiteral(const QString &text, const QString &replacement, bool *changed = nullptr) const;

    // Same, for the matches that `accept` takes; after a refused match the
    // search goes on from the next code point after the match's start, so
    // `accept` can stand in for a look-around condition at the match's ends.
    QString replaceAllLiteral(const QString &text, const QString &replacement,
                              const std::function<bool(const QString &, Span)> &accept, bool *changed = nullptr) const;

    // All non-overlapping matches, left to right (empty after a run-time failure).
    std::vector<Match> findAll(QStringView text) const;

    // `text` with every character that has a meaning in a pattern escaped,
    // so that the result matches `text` literally.
    static QString escapedLiteral(QStringView text);

private:
    struct TemplatePart
    {
        QString literal;
        int group = -1; // >= 0: a capture group instead of the literal
    };
    QString replace(const QString &text, const std::vector<TemplatePart> &parts,
                    const std::function<bool(const QString &, Span)> &accept, bool *changed) const;

    std::unique_ptr<icu::RegexPattern> m_pattern;
};
