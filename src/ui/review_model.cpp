// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/review_model.h"

#include <QThread>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdint>

#include "imaging/lossless.h"
#include "ui/platform.h"

namespace tolvenor {

namespace {

// Keeps the photos of the review grid, the move planned for each, and what is known about its
// tile, its losses and its suggested turn. SetPhotos starts a list; tiles and edge facts then
// arrive by file name, while Apply and AcceptSuggestions change the plan entries. A change drops
// the picture and loss reason derived from the entry, and data() makes them again when a view
// asks. Edge facts and suggestions are read on two thread pools, and their results return to the
// model's thread with the number of the list they belong to, so late ones cannot land on another
// list's photo.
constexpr TPixelMove kFlipLeftRight{false, true, false};
constexpr TPixelMove kFlipTopBottom{false, false, true};

// The orientation whose upright move is `move`: every move is one of them.
int OrientationOf(TPixelMove move) {
    for (int orientation = 1; orientation <= 8; ++orientation)
        if (TPixelMove::Upright(orientation) == move) return orientation;
    return 1;
}

// Tries the eight moves until one undoes `move`. A flip or a half turn is its own inverse; a
// quarter turn gives the opposite quarter turn.
TPixelMove Inverse(TPixelMove move) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const TPixelMove candidate = TPixelMove::Upright(orientation);
        if (move.Then(candidate).IsIdentity()) return candidate;
    }
    return {};
}

// Result pixel (x, y) from source pixel (u', v'), as TPixelMove says.
QImage Moved(const QImage& source, TPixelMove move) {
    if (move.IsIdentity() || source.isNull()) return source;
    // This format holds each pixel as one QRgb, which the casts below rely on.
    const QImage from = source.convertToFormat(QImage::Format_RGB32);
    const int width = move.transpose ? from.height() : from.width();
    const int height = move.transpose ? from.width() : from.height();
    QImage to(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(to.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Walks over the result and looks up where each pixel comes from, so no pixel is left
            // unset. The flips count in the source's size, after the swap: with a source 4 wide
            // and flip_x alone, x = 0 reads column 3. With transpose alone, a source of 4 by 2
            // gives a result of 2 by 4, whose pixel (1, 3) reads (3, 1).
            int u = move.transpose ? y : x, v = move.transpose ? x : y;
            if (move.flip_x) u = from.width() - 1 - u;
            if (move.flip_y) v = from.height() - 1 - v;
            row[x] = reinterpret_cast<const QRgb*>(from.constScanLine(v))[u];
        }
    }
    return to;
}

}  // namespace

TPlanEntry AfterAction(TPlanEntry entry, TReviewAction action) {
    const auto then = [&](TPixelMove next) {
        // A turn or flip after "as the camera recorded" starts from a fresh entry, so the two are
        // not combined.
        if (entry.AsCamera) entry = TPlanEntry{entry.Path};
        entry.Move = entry.Move.Then(next);
        return entry;
    };
    switch (action) {
        case TReviewAction::TurnLeft: return then(TPixelMove::Turn(90));
        // Turn counts counter-clockwise, so right is negative. Moves add up: left twice is a half
        // turn, and left then right cancel out, which takes the photo out of the plan unless it
        // has a free angle.
        case TReviewAction::TurnRight: return then(TPixelMove::Turn(-90));
        case TReviewAction::HalfTurn: return then(TPixelMove::Turn(180));
        case TReviewAction::FlipLeftRight: return then(kFlipLeftRight);
        case TReviewAction::FlipTopBottom: return then(kFlipTopBottom);
        case TReviewAction::AsCamera: return TPlanEntry{entry.Path, true};
        case TReviewAction::LeaveAsIs: break;
    }
    // An entry with nothing but its path stands for a photo that is not moved.
    return TPlanEntry{entry.Path};
}

// A free angle counts by being present, whatever its value.
bool Planned(const TPlanEntry& entry) { return entry.AsCamera || !entry.Move.IsIdentity() || entry.FreeAngle; }

QString MoveWords(const TPlanEntry& entry) {
    if (entry.AsCamera) return "as the camera recorded";
    static const char* const kTurns[] = {"", "turn right", "half turn", "turn left"};
    QStringList words;
    if (entry.Move.Mirrors()) {
        // Said as a flip, then the turn that remains.
        const int rest = kFlipLeftRight.Then(entry.Move).ClockwiseDegrees();
        // A flip undoes itself, so putting one before the move leaves just the turn. A flip
        // left-right followed by a half turn is the same as a flip top-bottom and gets that single
        // name; a rest of 90 gives "flip left-right, turn right".
        words << (rest == 180 ? "flip top-bottom" : "flip left-right");
        if (rest == 90 || rest == 270) words << kTurns[rest / 90];
    } else if (const int turn = entry.Move.ClockwiseDegrees(); turn != 0) {
        words << kTurns[turn / 90 % 4];
    }
    if (entry.FreeAngle) words << QString("turn %1 clockwise").arg(*entry.FreeAngle);
    return words.join(", ");
}

QImage TileAfter(const QImage& tile, const TPlanEntry& entry) {
    // As the camera recorded: the tile is drawn so already.
    if (entry.AsCamera) return tile;
    QImage moved = Moved(tile, entry.Move);
    // The free angle comes after the quarter turns and flips, the order in which MoveWords names
    // them. Positive angles turn clockwise, as y grows downwards, and the image grows to hold the
    // turned corners.
    if (entry.FreeAngle && !moved.isNull())
        moved = moved.transformed(QTransform().rotate(*entry.FreeAngle), Qt::SmoothTransformation);
    return moved;
}

std::optional<std::string> LossReason(const std::optional<TEdgeFacts>& facts, const TPlanEntry& entry,
                                      TReviewTurn turn) {
    // Nothing returned means that no reason is known; it is also the answer when lossless work was
    // not asked for, nothing is planned or the edge facts are absent.
    if (!turn.Lossless || !Planned(entry)) return std::nullopt;
    // Tested before the facts, because this reason holds without reading the file.
    if (entry.FreeAngle) return "a turn by " + std::to_string(*entry.FreeAngle) + " degrees is no quarter or half turn";
    if (!facts) return std::nullopt;
    const TPixelMove upright = TPixelMove::Upright(facts->Orientation);
    // The move of the stored pixels: stood upright and moved as seen, or,
    // keeping the orientation, moved so that seen through it they are.
    TPixelMove stored = upright;
    if (!entry.AsCamera) {
        stored = upright.Then(entry.Move);
        // Take a photo stored so that a quarter turn right stands it upright, and a planned flip
        // left-right. Keeping the orientation, the stored pixels are turned right, flipped and
        // turned back left, which amounts to a flip top-bottom of what the file holds.
        if (!turn.Upright) stored = stored.Then(Inverse(upright));
    }
    return LosslessRefusal(facts->Header, 0, OrientationOf(stored));
}

// The suggestion replaces the entry's earlier move, free angle or camera choice instead of adding
// to it. Suggested turns count clockwise and Turn the other way, hence the minus: 90 becomes the
// same move as "turn right", and so does 450.
TPlanEntry AfterSuggestion(const TPlanEntry& entry, int turn) {
    TPlanEntry after{entry.Path};
    after.Move = TPixelMove::Turn(-(turn % 360));
    return after;
}

QString SuggestionBadge(const TSuggestion& suggestion) {
    // An empty badge also tells SuggestionsToAccept and AcceptSuggestions that there is no turn to
    // take over.
    if (!suggestion.Turn || *suggestion.Turn % 360 == 0) return {};
    const int turn = *suggestion.Turn % 360;
    // 270 degrees clockwise is shown as the shorter 90 the other way.
    const QString way = turn == 270 ? QString::fromUtf8("\u21BA90") : QString::fromUtf8("\u21BB%1").arg(turn);
    return way + " " + QString::fromStdString(suggestion.Cue);
}

TReviewModel::TReviewModel(QObject* parent) : QAbstractListModel(parent) {
    // One photo's header at a time: the thumbnails keep the other cores.
    checks_.setMaxThreadCount(1);
    // Suggest reads this number back as its limit for suggestions under way.
    suggestions_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

// Waits for the reads that have begun. Their continuations have this object as context, so they
// are not called once it is gone.
TReviewModel::~TReviewModel() {
    checks_.waitForDone();
    suggestions_.waitForDone();
}

void TReviewModel::AskEdges(const std::vector<int>& rows) {
    // Edge facts serve the loss reason alone, and without lossless turning there is none to give.
    if (!turn_.Lossless) return;
    for (const int row : rows) {
        if (row < 0 || row >= rowCount()) continue;
        TPhoto& photo = photos_[static_cast<std::size_t>(row)];
        // A photo whose tile is still to come may be read for it: its facts
        // come with the tile then.
        if (!photo.Loaded || photo.EdgesKnown || photo.EdgesAsked || !Planned(photo.Entry) || photo.Entry.FreeAngle)
            continue;
        // Set before the read starts, so that a further call for the same row does not queue it
        // twice.
        photo.EdgesAsked = true;
        (void)QtConcurrent::run(&checks_, ReadEdgeFacts, PathBytes(photo.File))
            .then(this, [this, list = photo_lists_, row](const std::optional<TEdgeFacts>& facts) {
                EdgesRead(list, row, facts);
            });
    }
}

void TReviewModel::EdgesRead(std::uint64_t photos, int row, const std::optional<TEdgeFacts>& facts) {
    // The list may have been replaced during the read, and the same row then holds another photo.
    if (photos != photo_lists_ || row >= rowCount()) return;
    TPhoto& photo = photos_[static_cast<std::size_t>(row)];
    photo.Edges = facts;
    // Set even when the read brought no facts, so the file is not asked for again.
    photo.EdgesKnown = true;
    photo.Loss.reset();
    emit dataChanged(index(row), index(row), {LossRole});
}

void TReviewModel::SetPhotos(const std::string& folder, const std::vector<std::string>& files) {
    beginResetModel();
    photos_.clear();
    rows_.clear();
    // A new number makes the reads still under way for the former list recognisable as stale.
    ++photo_lists_;
    // The slash at the end keeps neighbours apart: for "/a/b" the root is "/a/b/", which
    // "/a/bc/1.jpg" does not start with.
    const std::string root = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    root_ = root;
    for (const std::string& file : files) {
        TPhoto photo;
        photo.File = PathText(file);
        // "/a/b/c/1.jpg" becomes "c/1.jpg" below the root "/a/b/"; a file elsewhere keeps its
        // whole path.
        const std::string relative = file.compare(0, root.size(), root) == 0 ? file.substr(root.size()) : file;
        photo.Entry.Path = NormalPlanPath(relative).value_or(relative);
        // The key is the text form of the path, the form in which tiles and edge facts name their
        // file. A file listed twice is found at its last row.
        rows_.insert(photo.File, static_cast<int>(photos_.size()));
        photos_.push_back(std::move(photo));
    }
    endResetModel();
    emit PlanChanged();
}

void TReviewModel::SetTurn(TReviewTurn turn) {
    turn_ = turn;
    // The reasons depend on the way of turning, the edge facts do not; so the reasons are dropped
    // and the facts kept.
    for (const TPhoto& photo : photos_) photo.Loss.reset();
    if (!photos_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {LossRole});
    std::vector<int> rows(photos_.size());
    for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = static_cast<int>(row);
    // Photos planned while lossless turning was off have not been read yet, so every row is
    // offered.
    AskEdges(rows);
}

int TReviewModel::rowCount(const QModelIndex& parent) const {
    // A flat list: the photos have no children.
    return parent.isValid() ? 0 : static_cast<int>(photos_.size());
}

QVariant TReviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TPhoto& photo = photos_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole: {
            const auto slash = photo.Entry.Path.rfind('/');
            return PathText(slash == std::string::npos ? photo.Entry.Path : photo.Entry.Path.substr(slash + 1));
        }
        case Qt::ToolTipRole: return PathText(photo.Entry.Path);
        case Qt::DecorationRole:
            if (photo.Tile.isNull()) return {};
            // Made at the first request and kept until the entry or the tile changes, so that
            // repainting does not move the pixels again.
            if (!photo.Shown) photo.Shown = TileAfter(photo.Tile, photo.Entry);
            return *photo.Shown;
        case MoveWordsRole: return MoveWords(photo.Entry);
        case LossRole:
            if (!photo.Loss) {
                // Until the photo's edges are read only a free angle is known to lose.
                const auto reason =
                    photo.EdgesKnown || photo.Entry.FreeAngle ? LossReason(photo.Edges, photo.Entry, turn_) : std::nullopt;
                // An empty text is stored too: it says that the reason was looked for and none
                // found, whereas an unset Loss means it still has to be worked out.
                photo.Loss = reason ? QString::fromStdString(*reason) : QString();
            }
            return *photo.Loss;
        case PlannedRole: return Planned(photo.Entry);
        case FailureRole: return photo.Failure;
        case LoadedRole: return photo.Loaded;
        case PathRole: return photo.File;
        case SuggestionRole:
            return suggestions_shown_ && photo.Suggested && photo.Suggested->Error.empty()
                       ? SuggestionBadge(photo.Suggested->Suggestion)
                       : QString();
        case SuggestionTipRole: return SuggestionTip(photo);
        case SuggestionTakenRole: {
            const auto turn = photo.Suggested ? photo.Suggested->Suggestion.Turn : std::nullopt;
            // Taken means that the entry is just what accepting would make it, even if the user
            // chose that turn by hand. Planned keeps out a suggestion of no turn, which would
            // equal an untouched entry.
            return turn && Planned(photo.Entry) && photo.Entry == AfterSuggestion(photo.Entry, *turn);
        }
        default: return {};
    }
}

void TReviewModel::Apply(const std::vector<int>& rows, TReviewAction action) {
    for (const int row : rows) {
        if (row < 0 || row >= rowCount()) continue;
        TPhoto& photo = photos_[static_cast<std::size_t>(row)];
        photo.Entry = AfterAction(photo.Entry, action);
        photo.Shown.reset();
        photo.Loss.reset();
        // No roles are named, since a new entry alters the picture, the words, the mark and the
        // badge's colour.
        emit dataChanged(index(row), index(row));
    }
    AskEdges(rows);
    // Announced once after the whole selection, so a listener does not count the plan again for
    // each row.
    emit PlanChanged();
}

std::vector<TPlanEntry> TReviewModel::Plan() const {
    std::vector<TPlanEntry> plan;
    for (const TPhoto& photo : photos_)
        if (Planned(photo.Entry)) plan.push_back(photo.Entry);
    return plan;
}

int TReviewModel::PlannedCount() const { return static_cast<int>(Plan().size()); }

int TReviewModel::LoadedCount() const {
    // Broken photos count as well: TileFinished marks a photo loaded whether a picture or a
    // failure came.
    int loaded = 0;
    for (const TPhoto& photo : photos_) loaded += photo.Loaded ? 1 : 0;
    return loaded;
}

bool TReviewModel::CheckingEdges() const {
    return std::any_of(photos_.begin(), photos_.end(),
                       [](const TPhoto& photo) { return photo.EdgesAsked && !photo.EdgesKnown; });
}

QString TReviewModel::FilePath(int row) const { return photos_.at(static_cast<std::size_t>(row)).File; }

void TReviewModel::TileFinished(const QString& file, const QImage& tile, QSize, const QString& failure) {
    // Found by its file: a search of every row for each tile grows with the
    // square of the photos.
    const auto row = rows_.constFind(file);
    // A tile for a file that is not in the present list is dropped.
    if (row == rows_.constEnd()) return;
    TPhoto& photo = photos_[static_cast<std::size_t>(*row)];
    photo.Tile = tile;
    photo.Failure = failure;
    photo.Loaded = true;
    photo.Shown.reset();
    // One row at a time: the grid then draws that tile alone, and nothing
    // when it is out of view, where a range would redraw the whole view.
    const QModelIndex at = index(*row);
    emit dataChanged(at, at);
    // From the cache: the edges, when asked for, are read on their own.
    AskEdges({*row});
}

void TReviewModel::EdgesFound(const QString& file, const std::optional<TEdgeFacts>& facts) {
    const auto row = rows_.constFind(file);
    if (row == rows_.constEnd()) return;
    TPhoto& photo = photos_[static_cast<std::size_t>(*row)];
    // Facts already known stay. Otherwise these save the separate read, as AskEdges passes over
    // photos whose edges are known.
    if (photo.EdgesKnown) return;
    photo.Edges = facts;
    photo.EdgesKnown = true;
    photo.Loss.reset();
    const QModelIndex at = index(*row);
    emit dataChanged(at, at, {LossRole});
}

void TReviewModel::ShowSuggestions(bool shown) {
    suggestions_shown_ = shown;
    // Without photos there is no first or last index to name. The suggestions themselves are kept
    // while hidden.
    if (!photos_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {SuggestionRole, SuggestionTipRole});
}

// Starts no more reads than the pool has threads and leaves the other rows unqueued: with 8
// threads and 20 rows that are ready, 12 wait for a later call. MoreSuggestions tells when a place
// has become free, so the caller can then pass the rows that matter by that time.
void TReviewModel::Suggest(const std::vector<int>& rows) {
    for (const int row : rows) {
        if (suggesting_ >= suggestions_.maxThreadCount()) return;
        if (row < 0 || row >= rowCount()) continue;
        TPhoto& photo = photos_[static_cast<std::size_t>(row)];
        // Photos without a tile yet and broken ones are passed over without being marked, so a
        // later call can still take them.
        if (photo.SuggestionAsked || !photo.Loaded || !photo.Failure.isEmpty()) continue;
        photo.SuggestionAsked = true;
        ++suggesting_;
        (void)QtConcurrent::run(&suggestions_, SuggestPhoto, PathBytes(photo.File), root_)
            .then(this, [this, list = photo_lists_, row](const TSuggestedPhoto& suggested) {
                // Counted down before the list is compared, because a read for a former list has
                // held a thread too.
                --suggesting_;
                SuggestionRead(list, row, suggested);
            });
    }
}

void TReviewModel::SuggestionRead(std::uint64_t photos, int row, const TSuggestedPhoto& suggested) {
    if (photos == photo_lists_ && row < rowCount()) {
        photos_[static_cast<std::size_t>(row)].Suggested = suggested;
        emit dataChanged(index(row), index(row), {SuggestionRole, SuggestionTipRole, SuggestionTakenRole});
    }
    // Sent for stale results as well: a place is free either way, and a caller waiting for it
    // would otherwise stall.
    emit MoreSuggestions();
}

bool TReviewModel::SuggestionsDone() const {
    return std::all_of(photos_.begin(), photos_.end(), [](const TPhoto& photo) {
        // A photo whose tile is still to come does not hold this back, so the answer can turn
        // false again when that tile arrives. An empty list counts as done.
        return photo.Suggested || !photo.Loaded || !photo.Failure.isEmpty();
    });
}

QString TReviewModel::SuggestionTip(const TPhoto& photo) const {
    if (!suggestions_shown_ || !photo.Suggested) return {};
    const TSuggestedPhoto& suggested = *photo.Suggested;
    const TSuggestion& s = suggested.Suggestion;
    QString tip;
    // The cases exclude one another in this order: an error, no turn found, already upright, and
    // last a turn to propose, with its confidence to two decimals. A note on disagreeing records
    // may follow any of them.
    if (!suggested.Error.empty())
        tip = "No turn suggested: " + PathText(suggested.Error);
    else if (!s.Turn)
        tip = "No turn suggested: " + QString::fromStdString(s.Abstain);
    else if (*s.Turn % 360 == 0)
        tip = "Upright as it is, by the " + QString::fromStdString(s.Cue);
    else
        tip = QString("Suggested: %1, by the %2 (confidence %3)")
                  .arg(MoveWords(AfterSuggestion(photo.Entry, *s.Turn)), QString::fromStdString(s.Cue))
                  .arg(s.Confidence, 0, 'f', 2);
    if (!s.Tags.empty()) tip += "; its orientation records disagree (" + QString::fromStdString(s.Tags) + ")";
    return tip;
}

int TReviewModel::SuggestionsToAccept(const std::vector<int>& rows) const {
    int count = 0;
    for (const int row : rows) {
        if (row < 0 || row >= rowCount()) continue;
        const TPhoto& photo = photos_[static_cast<std::size_t>(row)];
        if (!photo.Suggested || SuggestionBadge(photo.Suggested->Suggestion).isEmpty()) continue;
        // Entries that already match their suggestion are not counted, so the number is that of
        // the photos accepting would change.
        count += photo.Entry == AfterSuggestion(photo.Entry, *photo.Suggested->Suggestion.Turn) ? 0 : 1;
    }
    return count;
}

void TReviewModel::AcceptSuggestions(const std::vector<int>& rows) {
    std::vector<int> changed;
    for (const int row : rows) {
        if (row < 0 || row >= rowCount()) continue;
        TPhoto& photo = photos_[static_cast<std::size_t>(row)];
        if (!photo.Suggested || SuggestionBadge(photo.Suggested->Suggestion).isEmpty()) continue;
        // A move the user chose before is overwritten here.
        photo.Entry = AfterSuggestion(photo.Entry, *photo.Suggested->Suggestion.Turn);
        photo.Shown.reset();
        photo.Loss.reset();
        emit dataChanged(index(row), index(row));
        changed.push_back(row);
    }
    // Just the rows that took a suggestion have a new move that may need its edges read.
    AskEdges(changed);
    emit PlanChanged();
}

void TPlannedFilter::SetPlannedOnly(bool only) {
    planned_only_ = only;
    // The proxy keeps its earlier answers and cannot see this flag change, so it has to be told to
    // ask filterAcceptsRow again.
    invalidateFilter();
}

bool TPlannedFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    return !planned_only_ || sourceModel()->index(row, 0, parent).data(TReviewModel::PlannedRole).toBool();
}

}  // namespace tolvenor
