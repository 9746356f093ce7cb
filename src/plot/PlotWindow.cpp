/*
 * A top-level window that turns received text into a live plot: each chunk passed to addChunk goes
 * through the parser, and the rows it yields go into the store with one time stamp. A 40 ms timer
 * then polls the dirty flags to grow the legend and the axis box, refresh the status line and
 * repaint the canvas. Collecting begins at the first show, and only Clear restarts the clock. The
 * toolbar switches the horizontal axis between time, samples and a channel, with one remembered
 * span for seconds and another for samples. The window also exports CSV or PNG through a temporary
 * file and saves and restores its axis and spans as settings.
 */
#include "plot/PlotWindow.h"

#include <QAction>
#include <QComboBox>
#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>

#include "plot/PlotCanvas.h"
#include "services/Language.h"
#include "services/named.h"

namespace {

// Keys of this window's entries, written by saveSettings and recognised by applySetting.
constexpr int AxisKey = ini::PlotAxisKey;
constexpr int SpanSecondsKey = ini::PlotSpanSecondsKey;
constexpr int SpanSamplesKey = ini::PlotSpanSamplesKey;

// With no format given, to_chars writes the shortest text that reads back as the same double,
// which always fits in 32 characters.
void appendNumber(QByteArray& out, double v)
{
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end - buf);
}

QIcon swatch(const QColor& color)
{
    QPixmap pm(12, 12);
    pm.fill(color);
    return QIcon(pm);
}

} // namespace

PlotWindow::PlotWindow(Language& language, QWidget* parent)
    : QWidget(parent, Qt::Window), language_(language)
{
    setObjectName(QStringLiteral("PlotForm"));
    resize(900, 560);

    canvas = named(new PlotCanvas(store_, this), "plotCanvas");
    axisBox = named(new QComboBox(this), "plotAxis");
    // Items 0 and 1 are the time and samples axes, captioned in showCaptions; channel names are
    // appended from index 2 on.
    axisBox->addItems({QString(), QString()});
    spanLabel = named(new QLabel(this), "plotSpanLabel");
    spanBox = named(new QSpinBox(this), "plotSpan");
    // The same upper bound that applySetting checks through spanBox->maximum().
    spanBox->setRange(1, int(PlotStore::DefaultCapacity));
    spanBox->setValue(spanSeconds_);
    pauseButton = named(new QPushButton(this), "plotPause");
    pauseButton->setCheckable(true);
    autoButton = named(new QPushButton(this), "plotAuto");
    clearButton = named(new QPushButton(this), "plotClear");
    csvButton = named(new QPushButton(this), "plotCsv");
    pngButton = named(new QPushButton(this), "plotPng");
    legend = named(new QListWidget(this), "plotLegend");
    legend->setFixedWidth(140);
    statusLabel = named(new QLabel(this), "plotStatus");
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* bar = new QHBoxLayout;
    bar->addWidget(axisBox);
    bar->addWidget(spanLabel);
    bar->addWidget(spanBox);
    bar->addWidget(pauseButton);
    bar->addWidget(autoButton);
    bar->addWidget(clearButton);
    bar->addStretch(1);
    bar->addWidget(csvButton);
    bar->addWidget(pngButton);
    auto* middle = new QHBoxLayout;
    middle->addWidget(canvas, 1);
    middle->addWidget(legend);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 4);
    outer->addLayout(bar);
    outer->addLayout(middle, 1);
    outer->addWidget(statusLabel);

    // The canvas starts on the time axis, so it starts with the seconds span.
    canvas->setSpan(spanSeconds_);
    connect(axisBox, &QComboBox::currentIndexChanged, this, &PlotWindow::axisChosen);
    connect(spanBox, &QSpinBox::valueChanged, this, &PlotWindow::spanChanged);
    connect(pauseButton, &QPushButton::toggled, this, &PlotWindow::setPaused);
    // Unpausing first turns following back on through setPaused, so that resetView's following is
    // not undone by a paused state.
    connect(autoButton, &QPushButton::clicked, this, [this] {
        setPaused(false);
        canvas->resetView();
    });
    connect(clearButton, &QPushButton::clicked, this, &PlotWindow::clear);
    connect(csvButton, &QPushButton::clicked, this, [this] { saveAs(true); });
    connect(pngButton, &QPushButton::clicked, this, [this] { saveAs(false); });
    // The item's UserRole holds the channel name. Changes made in code reach the canvas only where
    // the signal is not blocked, as in setChannelShown(int).
    connect(legend, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        canvas->setChannelShown(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
    // The reading is kept in cursorText_ and appended to the counts by showStatus until the next
    // cursor move or export result replaces it.
    connect(canvas, &PlotCanvas::cursorMoved, this, [this](double x, const QStringList& readings) {
        cursorText_ = QStringLiteral("x=%1  %2").arg(canvas->cursorText(x), readings.join(QStringLiteral("  ")));
        showStatus();
    });

    // An empty path means the dialog was cancelled, and saveAs then does nothing.
    askSavePath = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, QString(), filter);
    };

    // Paints at most 25 times a second, only when something new arrived.
    refreshTimer_ = new QTimer(this);
    // The timer is started in showEvent and stopped by refresh once the window is hidden.
    refreshTimer_->setInterval(40);
    connect(refreshTimer_, &QTimer::timeout, this, &PlotWindow::refresh);

    connect(&language_, &Language::changed, this, &PlotWindow::showCaptions);
    showCaptions();
    showStatus();
}

QAction* PlotWindow::makeMenuItem(QMenu* menu, QAction* after)
{
    menuItem = new QAction(menu);
    menuItem->setObjectName(QStringLiteral("PlotItem"));
    const QList<QAction*> items = menu->actions();
    const qsizetype at = items.indexOf(after);
    // Inserted just after `after`. When `after` is not in the menu or is the last item, the null
    // position appends at the end.
    menu->insertAction(at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr, menuItem);
    connect(menuItem, &QAction::triggered, this, &PlotWindow::toggleShown);
    // The item's caption is set here because showCaptions skips it while menuItem is still null.
    showCaptions();
    return menuItem;
}

void PlotWindow::showCaptions()
{
    // Every caption is picked between an English and a Chinese text. The pause button's caption
    // depends on paused_, so setPaused calls this again.
    const auto tr = [this](const char* english, const char* chinese) { return language_.pick(english, chinese); };
    setWindowTitle(tr("Data Plot", "数据曲线"));
    if (menuItem)
        menuItem->setText(tr("Data Plot (text values)", "数据曲线(文本数值)"));
    axisBox->setItemText(0, tr("Time (s)", "时间(秒)"));
    axisBox->setItemText(1, tr("Samples", "采样序号"));
    spanLabel->setText(tr("Window:", "窗口:"));
    pauseButton->setText(paused_ ? tr("Resume", "继续") : tr("Pause", "暂停"));
    autoButton->setText(tr("Auto", "自动"));
    clearButton->setText(tr("Clear", "清除"));
    csvButton->setText(tr("Export CSV", "导出CSV"));
    pngButton->setText(tr("Export PNG", "导出PNG"));
    showStatus();
}

void PlotWindow::toggleShown()
{
    if (isVisible()) {
        hide();
        return;
    }
    show();
    raise();
    activateWindow();
}

void PlotWindow::showEvent(QShowEvent* e)
{
    // Only the first show starts the clock; later shows keep the time base, and data arriving
    // while hidden is still collected.
    if (!collecting_) {
        collecting_ = true;
        clock_.start();
    }
    // Restarted on every show because refresh stops the timer whenever it finds the window hidden.
    refreshTimer_->start();
    QWidget::showEvent(e);
}

void PlotWindow::addChunk(const QByteArray& chunk)
{
    // Chunks arriving before the first show are dropped whole, and the parser never sees them.
    if (!collecting_)
        return;
    const qint64 skipped = parser_.skippedLines();
    parser_.feed(chunk, rows_);
    if (parser_.skippedLines() != skipped)
        statusDirty_ = true;   // shown also when the chunk brought nothing to plot
    if (rows_.empty())
        return;
    // Every row of one chunk gets the same time: three lines arriving in a chunk at 2.5 s are all
    // stamped 2.5.
    const double seconds = clock_.nsecsElapsed() / 1e9;
    for (const PlotRow& row : rows_)
        store_.addRow(row, seconds);
    rows_.clear();
    // Only marked here; the repaint waits for refresh, so bursts of chunks cost at most one paint
    // per tick.
    dirty_ = true;
}

void PlotWindow::refresh()
{
    if (!isVisible()) {
        refreshTimer_->stop();
        return;
    }
    // The legend grows with the store's channel count. After Clear both are zero, so nothing is
    // added until new channels arrive.
    if (legend->count() != store_.channelCount())
        updateLegend();
    if (dirty_ || statusDirty_) {
        statusDirty_ = false;
        showStatus();
    }
    // The flag is cleared even while paused or not following, because a held range does not change
    // when new data arrives.
    if (dirty_) {
        dirty_ = false;
        if (!paused_ && canvas->following())
            canvas->update();
    }
}

void PlotWindow::updateLegend()
{
    // Blocked so that setting a check state does not echo back into the canvas, and adding
    // channels to the axis box does not call axisChosen.
    QSignalBlocker quiet(legend);
    QSignalBlocker quietAxis(axisBox);
    // Only channels beyond the present count are added, so legend row c is channel c, the index
    // that channelColor and setChannelShown(int) use.
    for (int c = legend->count(); c < store_.channelCount(); ++c) {
        const QString name = store_.channelName(c);
        auto* item = new QListWidgetItem(swatch(PlotCanvas::channelColor(c)), name, legend);
        item->setData(Qt::UserRole, name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Taken from the canvas's by-name hidden set, so a channel hidden before Clear comes back
        // unchecked.
        item->setCheckState(canvas->channelShown(name) ? Qt::Checked : Qt::Unchecked);
        // A channel kept in the box as the chosen x axis across Clear is not added twice.
        if (channelItem(name) < 0)
            axisBox->addItem(name);
    }
}

void PlotWindow::showStatus()
{
    const bool en = language_.english();
    QString text = en ? QStringLiteral("points %1  skipped lines %2").arg(store_.pointCount()).arg(parser_.skippedLines())
                      : QStringLiteral("点数 %1  跳过行 %2").arg(store_.pointCount()).arg(parser_.skippedLines());
    if (!cursorText_.isEmpty())
        text += QStringLiteral("    ") + cursorText_;
    statusLabel->setText(text);
}

void PlotWindow::setPaused(bool paused)
{
    paused_ = paused;
    {
        // Blocked so that setting the button in code does not call setPaused again through
        // toggled.
        QSignalBlocker quiet(pauseButton);
        pauseButton->setChecked(paused);
    }
    canvas->setFollowing(!paused);
    showCaptions();
}

void PlotWindow::setTimeAxis(bool time)
{
    {
        QSignalBlocker quiet(axisBox);
        axisBox->setCurrentIndex(time ? 0 : 1);
    }
    canvas->setTimeAxis(time);
    {
        QSignalBlocker quiet(spanBox);
        // The box shows the span remembered for the new axis, and the blocker keeps spanChanged
        // from firing.
        spanBox->setValue(time ? spanSeconds_ : spanSamples_);
    }
    canvas->setSpan(time ? spanSeconds_ : spanSamples_);
    // Following is turned off again after the axis and span are set, so a paused plot stays where
    // it is.
    if (paused_)
        canvas->setFollowing(false);
}

void PlotWindow::setXChannel(const QString& name)
{
    // An empty name goes back to the current time or samples axis.
    if (name.isEmpty()) {
        setTimeAxis(timeAxis());
        return;
    }
    {
        QSignalBlocker quiet(axisBox);
        int at = channelItem(name);
        // A channel chosen before it has arrived (for example by name from outside) gets its item
        // now.
        if (at < 0) {
            axisBox->addItem(name);
            at = axisBox->count() - 1;
        }
        axisBox->setCurrentIndex(at);
    }
    canvas->setXChannel(name);
    {
        QSignalBlocker quiet(spanBox);
        spanBox->setValue(spanSamples_);
    }
    // A channel axis counts its window in rows, so it shares the samples span.
    canvas->setSpan(spanSamples_);
    if (paused_)
        canvas->setFollowing(false);
}

int PlotWindow::channelItem(const QString& name) const
{
    // After the two axes, whose captions a channel may share.
    for (int i = 2; i < axisBox->count(); ++i)
        if (axisBox->itemText(i) == name)
            return i;
    return -1;
}

QString PlotWindow::xChannel() const
{
    return canvas->xChannel();
}

void PlotWindow::axisChosen(int index)
{
    if (index < 2)
        setTimeAxis(index == 0);
    else
        setXChannel(axisBox->itemText(index));
}

bool PlotWindow::timeAxis() const
{
    return canvas->timeAxis();
}

void PlotWindow::spanChanged(int value)
{
    (timeAxis() && xChannel().isEmpty() ? spanSeconds_ : spanSamples_) = value;
    canvas->setSpan(value);
}

void PlotWindow::clear()
{
    store_.clear();
    // The parser forgets its channels too, so channel numbering starts over and matches the
    // emptied store and legend.
    parser_.reset();
    legend->clear();
    {
        // The channels go from the axis box but the one chosen: it comes back by name.
        QSignalBlocker quiet(axisBox);
        // Removed from the end down, so the indices still to visit keep their meaning.
        for (int i = axisBox->count() - 1; i >= 2; --i)
            if (i != axisBox->currentIndex())
                axisBox->removeItem(i);
    }
    // Times of new points start again from zero.
    clock_.restart();
    cursorText_.clear();
    showStatus();
    canvas->update();
}

void PlotWindow::setChannelShown(int channel, bool shown)
{
    // The legend is brought up to date first, so a channel the store already has gets its item. An
    // index past the legend gives a null item and changes nothing.
    updateLegend();
    if (QListWidgetItem* item = legend->item(channel))
        item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);   // tells the canvas
}

void PlotWindow::setChannelShown(const QString& name, bool shown)
{
    updateLegend();
    // The canvas is told directly, which works by name even for a channel not yet received; the
    // legend is then updated silently.
    canvas->setChannelShown(name, shown);
    QSignalBlocker quiet(legend);
    for (int i = 0; i < legend->count(); ++i)
        if (legend->item(i)->data(Qt::UserRole).toString() == name)
            legend->item(i)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
}

bool PlotWindow::channelShown(int channel) const
{
    return canvas->channelShown(channel);
}

namespace {

// Writes through a temporary file that replaces `path` only when all went well; the
// system's reason otherwise.
bool writeWhole(const QString& path, const std::function<bool(QSaveFile&)>& write, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    // The buffer flushed here: commit() takes a failed flush for a success.
    if (!write(file) || !file.flush() || !file.commit()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // An earlier export's error text is cleared on success.
    error.clear();
    return true;
}

} // namespace

bool PlotWindow::exportCsv(const QString& path) const
{
    return writeWhole(path, [this](QSaveFile& file) {
        const int channels = store_.channelCount();
        QByteArray out = "sample,time_s";
        for (int c = 0; c < channels; ++c) {
            QString name = store_.channelName(c);
            // A name holding a comma or quote is quoted, with inner quotes doubled: a"b becomes
            // "a""b".
            if (name.contains(QLatin1Char(',')) || name.contains(QLatin1Char('"')))
                name = QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
            out += ',' + name.toUtf8();
        }
        out += '\n';
        // The channels' rings merged by row number.
        std::vector<qsizetype> next(size_t(channels), 0);
        // Each ring ascends by row number. Each pass takes the smallest next row among all
        // channels, and a channel whose next point belongs to a later row leaves its field empty.
        // With ch1 on rows 0, 1 and ch2 on row 1 only, the lines are "0,t,v," and "1,t,v,v".
        for (;;) {
            qint64 row = -1;
            double seconds = 0;
            for (int c = 0; c < channels; ++c) {
                if (next[size_t(c)] < store_.size(c)) {
                    const qint64 n = store_.row(c, next[size_t(c)]);
                    if (row < 0 || n < row) {
                        row = n;
                        // All values of one row share the time addRow gave them, so any channel's
                        // time for that row will do.
                        seconds = store_.seconds(c, next[size_t(c)]);
                    }
                }
            }
            if (row < 0)
                break;
            // Time in seconds with six decimals.
            out += QByteArray::number(row) + ',' + QByteArray::number(seconds, 'f', 6);
            for (int c = 0; c < channels; ++c) {
                out += ',';
                qsizetype& i = next[size_t(c)];
                if (i < store_.size(c) && store_.row(c, i) == row)
                    appendNumber(out, store_.value(c, i++));
            }
            out += '\n';
            // Written out in pieces of about 1 MiB so a full store is not built up in memory, and
            // a short write fails the export.
            if (out.size() > (1 << 20)) {
                if (file.write(out) != out.size())
                    return false;
                out.clear();
            }
        }
        return file.write(out) == out.size();
    }, exportError_);
}

bool PlotWindow::exportPng(const QString& path)
{
    // The canvas's own painting does not include the legend, so the legend is drawn onto the
    // grabbed picture.
    QPixmap picture = canvas->grab();
    {
        QPainter p(&picture);
        canvas->paintLegend(p);
    }
    // Encoded in memory first, so a failed encoding never touches the file.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        exportError_ = language_.pick("the picture could not be encoded", "图片无法编码");
        return false;
    }
    return writeWhole(path, [&png](QSaveFile& file) { return file.write(png) == png.size(); }, exportError_);
}

void PlotWindow::saveAs(bool csv)
{
    const bool en = language_.english();
    QString path = csv ? askSavePath(en ? QStringLiteral("Export CSV") : QStringLiteral("导出CSV"),
                                     QStringLiteral("CSV (*.csv)"))
                       : askSavePath(en ? QStringLiteral("Export PNG") : QStringLiteral("导出PNG"),
                                     QStringLiteral("PNG (*.png)"));
    if (path.isEmpty())
        return;
    // A missing suffix is added: "data" becomes "data.csv" and "data." becomes "data.csv".
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(path.endsWith(QLatin1Char('.')) ? "" : ".") + QLatin1String(csv ? "csv" : "png");
    const bool ok = csv ? exportCsv(path) : exportPng(path);
    // The result goes to the status line in place of the cursor reading: the path on success,
    // otherwise the path and the reason.
    cursorText_ = ok ? path
                     : (en ? QStringLiteral("cannot write %1: %2") : QStringLiteral("无法写入 %1: %2")).arg(path, exportError_);
    showStatus();
}

void PlotWindow::saveSettings(std::map<int, QString>& settings) const
{
    // A channel x axis is not saved; only time (T) or samples (S) is recorded.
    settings[AxisKey] = timeAxis() ? QStringLiteral("T") : QStringLiteral("S");
    settings[SpanSecondsKey] = QString::number(spanSeconds_);
    settings[SpanSamplesKey] = QString::number(spanSamples_);
}

bool PlotWindow::applySetting(const ini::Entry& entry)
{
    switch (entry.key) {
    case AxisKey:
        // Any value other than S means the time axis.
        setTimeAxis(entry.field[1].trimmed() != QStringLiteral("S"));
        return true;
    case SpanSecondsKey:
    case SpanSamplesKey: {
        // An unreadable span gives -1, and it is ignored like an out-of-range one while the entry
        // still counts as handled.
        const int v = ini::toInt(entry.field[1], -1);
        if (v < 1 || v > spanBox->maximum())
            return true;
        (entry.key == SpanSecondsKey ? spanSeconds_ : spanSamples_) = v;
        // Pushes the stored span to the box and the canvas for the axis in use.
        setTimeAxis(timeAxis());
        return true;
    }
    default:
        // Keys not of this window are left for others to handle.
        return false;
    }
}
