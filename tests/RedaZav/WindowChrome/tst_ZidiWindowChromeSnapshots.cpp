/*
 * Builds two small window layouts from the window chrome widgets and compares each with a stored
 * picture. Qt Test calls initTestCase once before the two snapshot tests, which share no state.
 * Each test creates its top-level widget on the stack, fills it, gives it a fixed size and hands
 * it to the snapshot macro under a name of its own.
 */
#include "RedaZav/WindowChrome/ZidiDraggableFloatingPanel.h"
#include "RedaZav/WindowChrome/ZidiSidebarTitlebarClearance.h"
#include "RedaZav/WindowChrome/ZidiTitlebarMetricsStore.h"
#include "RedaZav/WindowChrome/ZidiUnifiedHeaderBar.h"

#include "tests/support/ZidiViewSnapshot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

class tst_ZidiWindowChromeSnapshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }

    // A framed window's content: header row at the content margin (the
    // window manager's frame holds the buttons), a sidebar that keeps the
    // same margin at its top, the rest of the content beside it.
    void headerAndSidebar()
    {
        QWidget root;
        root.setAutoFillBackground(true);
        // A fixed window colour replaces the one from the desktop theme, so the picture does not
        // take its background from the machine it runs on.
        QPalette palette = root.palette();
        palette.setColor(QPalette::Window, QColor(0xf4, 0xf6, 0xfa));
        root.setPalette(palette);
        ZidiTitlebarMetricsStore::install(&root, ZidiUnifiedTitlebarMode::unifiedHeader);

        auto *headerContent = new QWidget;
        auto *headerLayout = new QHBoxLayout(headerContent);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        headerLayout->addWidget(new QLabel(QStringLiteral("Voice Studio")));
        headerLayout->addStretch();
        headerLayout->addWidget(new QPushButton(QStringLiteral("Settings")));
        auto *header = new ZidiUnifiedHeaderBar(headerContent, 52, 18, 8, QColor(0xe6, 0xea, 0xf2));

        auto *sidebarContent = new QLabel(QStringLiteral("Sidebar"));
        sidebarContent->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        auto *sidebar = new ZidiSidebarTitlebarClearance(sidebarContent, 8);
        sidebar->setFixedWidth(120);

        auto *body = new QHBoxLayout;
        body->addWidget(sidebar);
        // With a stretch of 1 this label takes the width left over: 480 less the sidebar's fixed
        // 120 and the layout's spacing.
        body->addWidget(new QLabel(QStringLiteral("Content")), 1);
        auto *layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(header);
        layout->addLayout(body, 1);
        root.resize(480, 220);
        ZIDI_VERIFY_SNAPSHOT(&root, QStringLiteral("header-and-sidebar"));
    }

    void draggablePanel()
    {
        ZidiDraggableFloatingPanel panel;
        // The layout and its widgets become children of the panel on the stack and are deleted
        // with it.
        auto *layout = new QVBoxLayout(&panel);
        layout->addWidget(new QLabel(QStringLiteral("Drag anywhere but the field")));
        layout->addWidget(new QLineEdit(QStringLiteral("Notes")));
        layout->addWidget(new QPushButton(QStringLiteral("Done")));
        panel.resize(260, 130);
        ZIDI_VERIFY_SNAPSHOT(&panel, QStringLiteral("draggable-panel"));
    }
};

QTEST_MAIN(tst_ZidiWindowChromeSnapshots)
#include "tst_ZidiWindowChromeSnapshots.moc"
