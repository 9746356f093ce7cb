// The main window's layout on the real widgets offscreen: at the design size every
// caption, field text and status-bar panel is shown whole, in both languages; at the
// smallest size controls may be cut by the window's edge but never lie over each other.
// Pictures of the window go to tarvic-layout/ in the temporary folder.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include "FormFixture.h"
#include "serial/portlistsource.h"
#include "waveform/TForm2.h"
#include "network/NetworkChannels.h"

namespace {

struct TextRoom {
    QString text;   // what the control shows, trailing blanks left out
    int room = -1;  // pixels the control gives that text; -1: nothing to check
};

QString shown(const QString& text)
{
    QString s = text;
    while (!s.isEmpty() && s.back().isSpace())
        s.chop(1);
    return s;
}

// The text a control shows and the width it has for it, as the style draws it.
TextRoom textRoom(QWidget* w)
{
    QStyle* style = w->style();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->wordWrap() || label->text().isEmpty())
            return {};
        return {shown(label->text()), label->contentsRect().width() - 2 * label->margin()};
    }
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        auto* box = static_cast<QAbstractButton*>(w);
        QStyleOptionButton opt;
        opt.initFrom(box);
        opt.text = box->text();
        opt.iconSize = box->iconSize();
        const auto element = qobject_cast<QCheckBox*>(w) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
        return {shown(box->text()), style->subElementRect(element, &opt, box).width()};
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        if (button->autoDefault() || button->isDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        return {shown(button->text()), style->subElementRect(QStyle::SE_PushButtonContents, &opt, button).width()};
    }
    if (auto* tool = qobject_cast<QToolButton*>(w))
        return {shown(tool->text()), tool->width() - 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tool)};
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->isEditable())   // its line edit is checked as a control of its own
            return {};
        const auto* firstWord = dynamic_cast<FirstWordComboBox*>(combo);
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = false;
        opt.frame = combo->hasFrame();
        // The label is drawn one pixel in from either side of the edit field.
        const QRect field = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        return {shown(firstWord ? firstWord->shownText() : combo->currentText()), field.width() - 2};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        const int frame = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
        const QMargins margins = edit->textMargins();
        // A line edit keeps two pixels free on either side of its text.
        return {shown(edit->text()), edit->width() - 2 * frame - margins.left() - margins.right() - 4};
    }
    return {};
}

// Every visible widget of the window below root (the waveform window is another window).
QList<QWidget*> visibleWidgets(TForm1* form, QWidget* root)
{
    QList<QWidget*> all;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisible() || w == form->Form2 || form->Form2->isAncestorOf(w))
            continue;
        all << w;
    }
    return all;
}

void saveScreenshot(QWidget* window, const QString& name)
{
    const QString folder = QDir::temp().filePath(QStringLiteral("tarvic-layout"));
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
}

struct LayoutCase {
    const char* name;
    bool english;
    const char* channel;   // the port list's entry chosen
};

class WindowLayout : public FormFixture, public ::testing::WithParamInterface<LayoutCase> {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        // A plugged-in adapter as the port list's only device: a plain path, as a port
        // typed or kept by name shows it.
        PortListSource::setFactory([] {
            return std::make_unique<FixedPortListSource>(
                QList<SerialDeviceRecord>{{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("usb-serial"), -1, {}}});
        });
        createForm();
    }

    // The window as a user sees it at work: the language and channel of the case, port
    // lines and counters filled, the status bar refreshed.
    void showAt(int width, int height)
    {
        const LayoutCase& c = GetParam();
        form->resize(width, height);
        form->show();
        form->port->rebuildPortList();
        form->buttons.englishBox->setChecked(c.english);
        const int at = form->port->portList->findText(QLatin1String(c.channel));
        ASSERT_GE(at, 0) << c.channel;
        form->port->portList->setCurrentIndex(at);
        emit form->port->portList->activated(at);
        // This machine's address depends on the machine: the one every machine has.
        form->network->localIP->setEditText(QStringLiteral("127.0.0.1"));
        form->port->ctsText = QStringLiteral("CTS=0 ");
        form->port->dsrText = QStringLiteral("DSR=0 ");
        form->port->rlsdText = QStringLiteral("RLSD=0 ");
        form->sentByteCount = 12345678;
        form->rx.receivedByteCount = 87654321;
        form->Rfreues100msTimer();
        pump(50);
        ASSERT_EQ(form->size(), QSize(width, height));
    }
};

TEST_P(WindowLayout, EveryTextIsShownWholeAtTheDesignSize)
{
    showAt(792, 600);
    saveScreenshot(form.get(), QStringLiteral("design-%1").arg(QLatin1String(GetParam().name)));
    int checked = 0;
    for (QWidget* w : visibleWidgets(form.get(), form.get())) {
        const TextRoom t = textRoom(w);
        if (t.room < 0 || t.text.isEmpty())
            continue;
        ++checked;
        const int need = w->fontMetrics().horizontalAdvance(t.text);
        EXPECT_LE(need, t.room) << w->metaObject()->className() << ' ' << w->objectName().toStdString() << " \""
                                << t.text.toStdString() << "\" needs " << need << " px, has " << t.room;
        // The control itself lies inside the window, not behind its right edge.
        const QRect inWindow(w->mapTo(form.get(), QPoint(0, 0)), w->size());
        EXPECT_LE(inWindow.right(), form->width() - 1) << w->objectName().toStdString();
    }
    EXPECT_GE(checked, 30);   // the walk reached the controls
    for (StatusPanel* p : form->status->panels)
        EXPECT_FALSE(p->text().isEmpty()) << p->objectName().toStdString();
}

TEST_P(WindowLayout, NoTwoControlsOverlapAtTheSmallestSize)
{
    showAt(400, 300);
    saveScreenshot(form.get(), QStringLiteral("smallest-%1").arg(QLatin1String(GetParam().name)));
    QList<QWidget*> parents = visibleWidgets(form.get(), form.get());
    parents << form.get();
    for (QWidget* parent : parents) {
        QList<QWidget*> children;
        for (QObject* o : parent->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && w->isVisible())
                children << w;
        for (qsizetype i = 0; i < children.size(); ++i) {
            // What of a control is drawn: the part inside its parent.
            const QRect a = children[i]->geometry() & parent->rect();
            for (qsizetype j = i + 1; j < children.size(); ++j) {
                const QRect b = children[j]->geometry() & parent->rect();
                EXPECT_FALSE(a.intersects(b))
                    << "in " << parent->objectName().toStdString() << " (" << parent->metaObject()->className()
                    << "): " << children[i]->objectName().toStdString() << " ("
                    << children[i]->metaObject()->className() << ") and " << children[j]->objectName().toStdString()
                    << " (" << children[j]->metaObject()->className() << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndChannels, WindowLayout,
                         ::testing::Values(LayoutCase{"chinese-serial", false, "/dev/ttyUSB0"},
                                           LayoutCase{"english-serial", true, "/dev/ttyUSB0"},
                                           LayoutCase{"chinese-tcpserver", false, "TCPServer"},
                                           LayoutCase{"english-tcpserver", true, "TCPServer"}),
                         [](const auto& info) {
                             return QString::fromLatin1(info.param.name).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

} // namespace
