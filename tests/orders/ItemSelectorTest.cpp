/*
 * Tests ItemSelector, a dialog that builds a two-level tree from the [项目分类] section of the system
 * ini. In that section, 分类 gives the number of categories and 分类N their names, and each category
 * name keys its own count and numbered items. Choosing a node without children emits ItemChosen
 * with its text plus CRLF, keeps that text as ChosenText and accepts the dialog; choosing a
 * category with items does nothing. Counts that are not numbers give no entries, and without the
 * section a hint label names it. Each test writes the ini before building a selector from config.
 */
#include "orders/ItemSelector.h"

#include "common/RefListFixture.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

using namespace lanjie;

namespace {

// Two categories, 水电 with two items and 门窗 with none, so both kinds of leaf appear.
const char* kCatalogue = "[项目分类]\r\n分类=2\r\n分类1=水电\r\n分类2=门窗\r\n水电=2\r\n水电1=水龙头\r\n水电2=灯泡\r\n";

class ItemSelectorTest : public test::RefListFixture
{
protected:
    // Scrolling first puts the item on screen so that its rect is valid; processEvents delivers
    // the click's effects before the caller checks them.
    void Click(ItemSelector& selector, QTreeWidgetItem* item)
    {
        QTreeWidget* tree = selector.Tree();
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        QApplication::processEvents();
    }
};

} // namespace

TEST_F(ItemSelectorTest, ShowsCategoriesAsRootsWithTheirItems)
{
    WriteSystemIni(kCatalogue);
    ItemSelector selector(config);
    EXPECT_EQ(selector.windowTitle(), QStringLiteral("项目选择"));
    EXPECT_EQ(selector.size(), QSize(232, 489));
    EXPECT_EQ(selector.Tree()->geometry(), QRect(0, 16, 224, 440));
    EXPECT_TRUE(selector.Tree()->font().bold());
    EXPECT_EQ(selector.Tree()->font().pixelSize(), 20);

    QTreeWidget* tree = selector.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("水电"));
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("水龙头"));
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("灯泡"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("门窗"));
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 0);
}

TEST_F(ItemSelectorTest, ChoosingANodeWithoutChildrenHandsItOverAndCloses)
{
    WriteSystemIni(kCatalogue);
    struct Case
    {
        int root;
        // -1 makes the click land on the root itself.
        int child; // -1: the root itself
        QString expected;
    };
    const Case cases[] = {
        {0, 0, QStringLiteral("水龙头\r\n")},
        {0, 1, QStringLiteral("灯泡\r\n")},
        {1, -1, QStringLiteral("门窗\r\n")}, // a category without items is chosen like an item
    };
    for (const auto& c : cases) {
        ItemSelector selector(config);
        QStringList received;
        QObject::connect(&selector, &ItemSelector::ItemChosen, [&](const QString& t) { received << t; });
        ASSERT_NO_FATAL_FAILURE(ShowActive(selector));
        QTreeWidgetItem* root = selector.Tree()->topLevelItem(c.root);
        // Children of a collapsed root have no visible rect, so the root is expanded before the
        // click.
        root->setExpanded(true);
        Click(selector, c.child < 0 ? root : root->child(c.child));
        EXPECT_EQ(received, QStringList{c.expected}) << c.expected.toStdString();
        EXPECT_EQ(selector.ChosenText(), c.expected);
        EXPECT_FALSE(selector.isVisible());
        EXPECT_EQ(selector.result(), QDialog::Accepted);
    }
}

TEST_F(ItemSelectorTest, ChoosingACategoryWithItemsDoesNothing)
{
    WriteSystemIni(kCatalogue);
    ItemSelector selector(config);
    int chosen = 0;
    QObject::connect(&selector, &ItemSelector::ItemChosen, [&] { ++chosen; });
    ASSERT_NO_FATAL_FAILURE(ShowActive(selector));
    Click(selector, selector.Tree()->topLevelItem(0));
    // The category becomes current, but no item is chosen and the dialog stays open.
    EXPECT_EQ(selector.Tree()->currentItem(), selector.Tree()->topLevelItem(0));
    EXPECT_EQ(chosen, 0);
    EXPECT_TRUE(selector.isVisible());
}

TEST_F(ItemSelectorTest, OpeningDoesNotChooseAnEmptyFirstCategory)
{
    WriteSystemIni("[项目分类]\r\n分类=1\r\n分类1=其他\r\n");
    ItemSelector selector(config);
    ASSERT_NO_FATAL_FAILURE(ShowActive(selector));
    // Tab focus may make the first item current; an empty first category must not be chosen by
    // that alone.
    selector.Tree()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(selector.isVisible());
    EXPECT_TRUE(selector.ChosenText().isEmpty());

    // The keyboard still reaches it.
    QTest::keyClick(selector.Tree(), Qt::Key_Down);
    // Moving down with the keyboard makes the childless category current, and that chooses it.
    EXPECT_EQ(selector.ChosenText(), QStringLiteral("其他\r\n"));
}

TEST_F(ItemSelectorTest, CountsThatAreNotNumbersGiveEmptyLists)
{
    // 水电=两个 is not a number, so 水电 gets no items; below, 分类=abc gives no categories at all.
    WriteSystemIni("[项目分类]\r\n分类=2\r\n分类1=水电\r\n分类2=门窗\r\n水电=两个\r\n水电1=水龙头\r\n");
    ItemSelector selector(config);
    ASSERT_EQ(selector.Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(selector.Tree()->topLevelItem(0)->childCount(), 0);

    WriteSystemIni("[项目分类]\r\n分类=abc\r\n分类1=水电\r\n");
    ItemSelector none(config);
    EXPECT_EQ(none.Tree()->topLevelItemCount(), 0);
}

TEST_F(ItemSelectorTest, ModalOpeningReturnsOnceALeafIsChosen)
{
    WriteSystemIni(kCatalogue);
    QString content = QStringLiteral("12病区：");
    ItemSelector selector(config);
    QObject::connect(&selector, &ItemSelector::ItemChosen, [&](const QString& t) { content += t; });
    // Runs once exec's event loop starts; making a childless root current is enough to choose it
    // and end exec with Accepted.
    QTimer::singleShot(0, &selector, [&] { selector.Tree()->setCurrentItem(selector.Tree()->topLevelItem(1)); });
    EXPECT_EQ(selector.exec(), QDialog::Accepted);
    // The chosen text is appended to what was already there.
    EXPECT_EQ(content, QStringLiteral("12病区：门窗\r\n"));
}

TEST_F(ItemSelectorTest, WithoutACatalogueItSaysWhereItComesFrom)
{
    // With only a [位置] section there is no catalogue, so the hint label is shown; with the
    // catalogue, EmptyHint is null.
    WriteSystemIni("[位置]\r\n位置=0\r\n");
    ItemSelector empty(config);
    ASSERT_NE(empty.EmptyHint(), nullptr);
    EXPECT_TRUE(empty.EmptyHint()->text().contains(QStringLiteral("[项目分类]")));
    EXPECT_EQ(empty.Tree()->topLevelItemCount(), 0);

    WriteSystemIni(kCatalogue);
    ItemSelector filled(config);
    EXPECT_EQ(filled.EmptyHint(), nullptr);
}
