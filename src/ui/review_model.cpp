// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/review_model.h"

#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdint>
#include <new>

#include "base/errors.h"
#include "base/file_io.h"
#include "imaging/lossless.h"
#include "imaging/metadata.h"
#include "ui/platform.h"

namespace tolvenor {

namespace {

constexpr TPixelMove kFlipLeftRight{false, true, false};
constexpr TPixelMove kFlipTopBottom{false, false, true};

// The orientation whose upright move is `move`: every move is one of them.
int OrientationOf(TPixelMove move) {
    for (int orientation = 1; orientation <= 8; ++orientation)
        if (TPixelMove::Upright(orientation) == move) return orientation;
    return 1;
}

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
    const QImage from = source.convertToFormat(QImage::Format_RGB32);
    const int width = move.transpose ? from.height() : from.width();
    const int height = move.transpose ? from.width() : from.height();
    QImage to(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(to.scanLine(y));
        for (int x = 0; x < width; ++x) {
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
        if (entry.AsCamera) entry = TPlanEntry{entry.Path};
        entry.Move = entry.Move.Then(next);
        return entry;
    };
    switch (action) {
        case TReviewAction::TurnLeft: return then(TPixelMove::Turn(90));
        case TReviewAction::TurnRight: return then(TPixelMove::Turn(-90));
        case TReviewAction::HalfTurn: return then(TPixelMove::Turn(180));
        case TReviewAction::FlipLeftRight: return then(kFlipLeftRight);
        case TReviewAction::FlipTopBottom: return then(kFlipTopBottom);
        case TReviewAction::AsCamera: return TPlanEntry{entry.Path, true};
        case TReviewAction::LeaveAsIs: break;
    }
    return TPlanEntry{entry.Path};
}

bool Planned(const TPlanEntry& entry) { return entry.AsCamera || !entry.Move.IsIdentity() || entry.FreeAngle; }

QString MoveWords(const TPlanEntry& entry) {
    if (entry.AsCamera) return "as the camera recorded";
    static const char* const kTurns[] = {"", "turn right", "half turn", "turn left"};
    QStringList words;
    if (entry.Move.Mirrors()) {
        // Said as a flip, then the turn that remains.
        const int rest = kFlipLeftRight.Then(entry.Move).ClockwiseDegrees();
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
    if (entry.FreeAngle && !moved.isNull())
        moved = moved.transformed(QTransform().rotate(*entry.FreeAngle), Qt::SmoothTransformation);
    return moved;
}

std::optional<TEdgeFacts> ReadEdgeFacts(const std::string& path) {
    try {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
        TEdgeFacts facts;
        facts.Header = ReadJpegHeader(bytes.data(), bytes.size());
        facts.Orientation = TPhotoMetadata(ReadJpegMarkers(bytes.data(), bytes.size())).Orientation();
        return facts;
    } catch (const Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::string> LossReason(const std::optional<TEdgeFacts>& facts, const TPlanEntry& entry,
                                      TReviewTurn turn) {
    if (!turn.Lossless || !Planned(entry)) return std::nullopt;
    if (entry.FreeAngle) return "a turn by " + std::to_string(*entry.FreeAngle) + " degrees is no quarter or half turn";
    if (!facts) return std::nullopt;
    const TPixelMove upright = TPixelMove::Upright(facts->Orientation);
    // The move of the stored pixels: stood upright and moved as seen, or,
    // keeping the orientation, moved so that seen through it they are.
    TPixelMove stored = upright;
    if (!entry.AsCamera) {
        stored = upright.Then(entry.Move);
        if (!turn.Upright) stored = stored.Then(Inverse(upright));
    }
    return LosslessRefusal(facts->Header, 0, OrientationOf(stored));
}

TReviewModel::TReviewModel(QObject* parent) : QAbstractListModel(parent) {
    // One photo's header at a time: the thumbnails keep the other cores.
    checks_.setMaxThreadCount(1);
}

TReviewModel::~TReviewModel() { checks_.waitForDone(); }

void TReviewModel::AskEdges(const std::vector<int>& rows) {
    if (!turn_.Lossless) return;
    for (const int row : rows) {
        if (row < 0 || row >= rowCount()) continue;
        TPhoto& photo = photos_[static_cast<std::size_t>(row)];
        if (photo.EdgesAsked || !Planned(photo.Entry) || photo.Entry.FreeAngle) continue;
        photo.EdgesAsked = true;
        (void)QtConcurrent::run(&checks_, ReadEdgeFacts, PathBytes(photo.File))
            .then(this, [this, list = photo_lists_, row](const std::optional<TEdgeFacts>& facts) {
                EdgesRead(list, row, facts);
            });
    }
}

void TReviewModel::EdgesRead(std::uint64_t photos, int row, const std::optional<TEdgeFacts>& facts) {
    if (photos != photo_lists_ || row >= rowCount()) return;
    TPhoto& photo = photos_[static_cast<std::size_t>(row)];
    photo.Edges = facts;
    photo.EdgesKnown = true;
    photo.Loss.reset();
    emit dataChanged(index(row), index(row), {LossRole});
}

void TReviewModel::SetPhotos(const std::string& folder, const std::vector<std::string>& files) {
    beginResetModel();
    photos_.clear();
    rows_.clear();
    ++photo_lists_;
    const std::string root = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    for (const std::string& file : files) {
        TPhoto photo;
        photo.File = PathText(file);
        const std::string relative = file.compare(0, root.size(), root) == 0 ? file.substr(root.size()) : file;
        photo.Entry.Path = NormalPlanPath(relative).value_or(relative);
        rows_.insert(photo.File, static_cast<int>(photos_.size()));
        photos_.push_back(std::move(photo));
    }
    endResetModel();
    emit PlanChanged();
}

void TReviewModel::SetTurn(TReviewTurn turn) {
    turn_ = turn;
    for (const TPhoto& photo : photos_) photo.Loss.reset();
    if (!photos_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {LossRole});
    std::vector<int> rows(photos_.size());
    for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = static_cast<int>(row);
    AskEdges(rows);
}

int TReviewModel::rowCount(const QModelIndex& parent) const {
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
            if (!photo.Shown) photo.Shown = TileAfter(photo.Tile, photo.Entry);
            return *photo.Shown;
        case MoveWordsRole: return MoveWords(photo.Entry);
        case LossRole:
            if (!photo.Loss) {
                // Until the photo's edges are read only a free angle is known to lose.
                const auto reason =
                    photo.EdgesKnown || photo.Entry.FreeAngle ? LossReason(photo.Edges, photo.Entry, turn_) : std::nullopt;
                photo.Loss = reason ? QString::fromStdString(*reason) : QString();
            }
            return *photo.Loss;
        case PlannedRole: return Planned(photo.Entry);
        case FailureRole: return photo.Failure;
        case LoadedRole: return photo.Loaded;
        case PathRole: return photo.File;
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
        emit dataChanged(index(row), index(row));
    }
    AskEdges(rows);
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
}

void TPlannedFilter::SetPlannedOnly(bool only) {
    planned_only_ = only;
    invalidateFilter();
}

bool TPlannedFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    return !planned_only_ || sourceModel()->index(row, 0, parent).data(TReviewModel::PlannedRole).toBool();
}

}  // namespace tolvenor
