/*
 * Turns a quiz selection into text and back. The fixed words go through one table read in both
 * directions and topic numbers through a range check, so a selection made by fromText gives back
 * the same string from text().
 */
#include "state/QuizSelection.h"

namespace tessaro {
namespace {

constexpr int kTopics = 40;

const struct {
    const char* text;
    QuizSelection::Kind kind;
} kKinds[] = {{"All", QuizSelection::Kind::All},
              {"Random", QuizSelection::Kind::Random},
              {"Weak", QuizSelection::Kind::Weak},
              {"PrintQA", QuizSelection::Kind::PrintQA},
              {"TestMaker", QuizSelection::Kind::TestMaker},
              {"Due", QuizSelection::Kind::Due}};

} // namespace

std::optional<QuizSelection> QuizSelection::fromText(const QString& text)
{
    for (const auto& k : kKinds) {
        if (text == QLatin1String(k.text))
            return of(k.kind);
    }
    bool isNumber = false;
    const int topic = text.toInt(&isNumber);
    // Comparing with the number written back refuses other spellings that toInt accepts, such as
    // "07", "+7" or " 7".
    if (isNumber && topic >= 1 && topic <= kTopics && text == QString::number(topic))
        return ofTopic(topic);
    return std::nullopt;
}

QString QuizSelection::text() const
{
    if (kind == Kind::Topic)
        return QString::number(topic);
    for (const auto& k : kKinds) {
        if (k.kind == kind)
            return QLatin1String(k.text);
    }
    return {};
}

} // namespace tessaro
