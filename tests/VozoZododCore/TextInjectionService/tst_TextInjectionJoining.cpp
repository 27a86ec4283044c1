// The spaces a dictation takes to join the text around the insertion point.
#include "VozoZododCore/TextInjectionService/TextInjectionJoining.h"

#include <QTest>

// Checks the spacing that TextInjectionJoining::joined() puts around a text inserted into a field,
// with one table row per situation. A row holds the field with a "‸" marking the insertion point,
// the text to insert and the whole field expected afterwards. The test cuts the field at the
// marker, passes both halves and the text to joined(), and compares the reassembled field with the
// expected one. Rows are independent, so a new spacing case needs only a new row.
class tst_TextInjectionJoining : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds this by the _data suffix and runs it first, then calls joinsAsTypedText() once
    // per row.
    void joinsAsTypedText_data();
    void joinsAsTypedText();
};

void tst_TextInjectionJoining::joinsAsTypedText_data()
{
    // Column names and types must match the QFETCH calls below, and each row streams its values in
    // this order.
    QTest::addColumn<QString>("field"); // the field's text, "‸" where the text goes in
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after"); // the field's text afterwards

    // Before the text.
    QTest::newRow("start of the field") << "‸" << "Hello." << "Hello.";
    QTest::newRow("after a letter") << "One‸" << "two" << "One two";
    QTest::newRow("after a digit") << "Room 42‸" << "is free" << "Room 42 is free";
    QTest::newRow("a digit after a word") << "Room‸" << "42" << "Room 42";
    QTest::newRow("Turkish capital after a full stop") << "Bir.‸" << "İki." << "Bir. İki.";
    QTest::newRow("after Turkish letters") << "çiçeği‸" << "gördüğüm" << "çiçeği gördüğüm";
    // The field's last character here is the combining mark U+0301, not a letter, yet a space is
    // still expected.
    QTest::newRow("after a combining accent") << "cafe\u0301‸" << "open" << "cafe\u0301 open";
    QTest::newRow("after a full stop") << "One.‸" << "Two." << "One. Two.";
    QTest::newRow("after a comma") << "One,‸" << "two" << "One, two";
    QTest::newRow("after a question mark") << "Why?‸" << "Because" << "Why? Because";
    QTest::newRow("after an exclamation mark") << "Stop!‸" << "Now" << "Stop! Now";
    QTest::newRow("after a colon") << "Note:‸" << "done" << "Note: done";
    QTest::newRow("after an ellipsis") << "Well…‸" << "maybe" << "Well… maybe";
    QTest::newRow("after a percent sign") << "50%‸" << "off" << "50% off";
    QTest::newRow("after a closing bracket") << "(aside)‸" << "Then" << "(aside) Then";
    QTest::newRow("after a closing square bracket") << "[1]‸" << "Next" << "[1] Next";
    QTest::newRow("after a closing curly quote") << "“hi”‸" << "Then" << "“hi” Then";
    // A straight quote looks the same opening or closing, so what precedes it decides. After a
    // letter, as here, or after a full stop or emoji it closes and a space follows; after a space,
    // an opening bracket or nothing it opens and the text sits right against it.
    QTest::newRow("after a closing straight quote") << "He said \"hi\"‸" << "Then" << "He said \"hi\" Then";
    QTest::newRow("after a closing straight apostrophe") << "the 'best'‸" << "one" << "the 'best' one";
    QTest::newRow("after a quote closing a sentence") << "\"Go.\"‸" << "Then" << "\"Go.\" Then";
    QTest::newRow("after an emoji") << "Done 😀‸" << "Next" << "Done 😀 Next";
    // An emoji is two UTF-16 units in a QString, so looking back past the quote meets half a
    // surrogate pair, which must still count as content before a closing quote.
    QTest::newRow("after a quote after an emoji") << "\"😀\"‸" << "Next" << "\"😀\" Next";
    QTest::newRow("after a space") << "One. ‸" << "Two." << "One. Two.";
    QTest::newRow("after a tab") << "Name:\t‸" << "Ali" << "Name:\tAli";
    QTest::newRow("after a line break") << "One.\n‸" << "Two." << "One.\nTwo.";
    QTest::newRow("after an opening straight quote") << "Say \"‸" << "hello" << "Say \"hello";
    QTest::newRow("after an opening straight apostrophe") << "Say '‸" << "hello" << "Say 'hello";
    QTest::newRow("straight quote at the start") << "\"‸" << "hello" << "\"hello";
    QTest::newRow("straight quote after a bracket") << "(\"‸" << "hi" << "(\"hi";
    QTest::newRow("after an opening curly quote") << "Say “‸" << "hello" << "Say “hello";
    QTest::newRow("after a Turkish opening quote") << "Dedi ki «‸" << "merhaba" << "Dedi ki «merhaba";
    QTest::newRow("after an opening bracket") << "(‸" << "aside)" << "(aside)";
    QTest::newRow("after a hyphen") << "e-‸" << "mail" << "e-mail";
    QTest::newRow("after a dash") << "1990–‸" << "1995" << "1990–1995";
    QTest::newRow("after a slash") << "and/‸" << "or" << "and/or";
    QTest::newRow("after a slash in an address") << "https://example.com/‸" << "path"
                                                 << "https://example.com/path";
    QTest::newRow("after an at sign") << "john@‸" << "example" << "john@example";
    QTest::newRow("after a hash") << "#‸" << "general" << "#general";
    QTest::newRow("after a dollar sign") << "$‸" << "100" << "$100";
    QTest::newRow("after a lira sign") << "₺‸" << "50" << "₺50";
    QTest::newRow("after an underscore") << "snake_‸" << "case" << "snake_case";
    // Both sides are letters, but Chinese is written without spaces between words, so the letter
    // rule above must not apply.
    QTest::newRow("Chinese after Chinese") << "你好‸" << "世界" << "你好世界";
    QTest::newRow("Japanese after a Japanese full stop") << "はい。‸" << "どうぞ" << "はい。どうぞ";

    // What the text starts with.
    QTest::newRow("text starting with a comma") << "One‸" << ", two." << "One, two.";
    QTest::newRow("text starting with a full stop") << "One‸" << ". Two." << "One. Two.";
    QTest::newRow("text starting with a closing bracket") << "(aside‸" << ") then" << "(aside) then";
    QTest::newRow("text starting with a space") << "One‸" << " two" << "One two";
    QTest::newRow("text starting with a straight quote") << "He said‸" << "\"Hello.\"" << "He said \"Hello.\"";
    QTest::newRow("text starting with a bracket") << "One‸" << "(two)" << "One (two)";
    QTest::newRow("text starting with a dollar sign") << "It costs‸" << "$5" << "It costs $5";
    // The sign's side matters: "%" joins to the number before it, while "$" in the row above takes
    // a space before it.
    QTest::newRow("text starting with a percent sign") << "100‸" << "% sure" << "100% sure";
    QTest::newRow("text starting with a hyphen") << "e‸" << "-mail" << "e-mail";
    // Empty text must add nothing, even between two letters where any other word would get spaces
    // on both sides.
    QTest::newRow("empty text") << "One‸two" << "" << "Onetwo";

    // After the text.
    QTest::newRow("before a letter") << "We ‸will review" << "Thank you for your help today."
                                     << "We Thank you for your help today. will review";
    QTest::newRow("between two sentences") << "One.‸Three." << "Two." << "One. Two. Three.";
    QTest::newRow("before a digit") << "Room ‸42" << "number" << "Room number 42";
    QTest::newRow("before a Turkish letter") << "‸İstanbul" << "Güzel" << "Güzel İstanbul";
    QTest::newRow("before a space") << "One.‸ Three." << "Two." << "One. Two. Three.";
    QTest::newRow("before a line break") << "One.‸\nThree." << "Two." << "One. Two.\nThree.";
    QTest::newRow("before a comma") << "Hello‸, world" << "there" << "Hello there, world";
    QTest::newRow("before a full stop") << "The end‸." << "is near" << "The end is near.";
    QTest::newRow("before a closing straight quote") << "say \"hi‸\"" << "there" << "say \"hi there\"";
    QTest::newRow("before an opening bracket") << "Call‸(555)" << "me" << "Call me (555)";
    QTest::newRow("text ending with a hyphen") << "‸mail" << "e-" << "e-mail";
    // The text brings its own trailing space, so only the leading one is added: " Two. " and not a
    // double space before "Three."
    QTest::newRow("text ending with a space") << "One.‸Three." << "Two. " << "One. Two. Three.";
    // The inserted quote has a letter before it in the field, but the space added in front makes
    // it an opening one, so no space follows it.
    QTest::newRow("text ending with an opening quote") << "He said‸hi\"" << "\"" << "He said \"hi\"";
    QTest::newRow("at the end of the field") << "One.‸" << "Two." << "One. Two.";
}

void tst_TextInjectionJoining::joinsAsTypedText()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, after);
    const qsizetype caret = field.indexOf(u'‸');
    // Without a marker caret is -1, and mid(caret + 1) would take the whole field as the text
    // after the insertion point.
    QVERIFY(caret >= 0);
    const QString before = field.left(caret);
    // The marker is a single UTF-16 unit, so skipping one position removes exactly it.
    const QString rest = field.mid(caret + 1);
    // joined() returns only the piece to insert, with its added spaces; the field's own text stays
    // as it was. For "One.‸Three." and "Two." it has to return " Two. ".
    QCOMPARE(before + TextInjectionJoining::joined(before, text, rest) + rest, after);
}

// Runs without creating an application object, so the code under test must not depend on one.
QTEST_APPLESS_MAIN(tst_TextInjectionJoining)
#include "tst_TextInjectionJoining.moc"
