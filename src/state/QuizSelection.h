#pragma once

#include <QString>

#include <optional>

namespace tessaro {

// What a quiz runs over: every Q/A, at random, the weak ones, those marked for printing or for
// TestMaker, one topic, or the ones the review schedule says are due today.
struct QuizSelection {
    enum class Kind { All, Random, Weak, PrintQA, TestMaker, Topic, Due };

    Kind kind{Kind::All};
    int topic{0}; // 1 to 40, with Kind::Topic only

    static QuizSelection of(Kind kind) { return {kind, 0}; }
    static QuizSelection ofTopic(int topic) { return {Kind::Topic, topic}; }
    // "All", "Random", "Weak", "PrintQA", "TestMaker", "Due" or a topic number from 1 to 40;
    // anything else is no selection.
    static std::optional<QuizSelection> fromText(const QString& text);

    // As the messages name it: the words above, or the topic number.
    QString text() const;

    bool operator==(const QuizSelection&) const = default;
};

} // namespace tessaro
