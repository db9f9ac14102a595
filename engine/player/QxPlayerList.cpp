/*
 * Keeps raw player pointers in one process-wide list behind a mutex and reports joins and leaves
 * to a single listener. Both changes follow the same path: alter the list and copy the listener
 * under the lock, then call the copy once the lock is released.
 */
#include "player/QxPlayerList.h"

#include <algorithm>
#include <mutex>

namespace {

struct PlayerListData {
  std::mutex mutex;
  std::vector<CQXAbstractVideoPlayer*> players;
  CQXPlayerList::Listener listener = nullptr;
};

PlayerListData& GetPlayerListData() {
  // Built on the first call, which C++ makes thread-safe, so no start-up order is needed.
  static PlayerListData data;
  return data;
}

}  // namespace

void CQXPlayerList::RegisterPlayer(CQXAbstractVideoPlayer* player) {
  if (player == nullptr) return;
  PlayerListData& data = GetPlayerListData();
  CQXPlayerList::Listener listener = nullptr;
  {
    std::lock_guard<std::mutex> lock(data.mutex);
    if (std::find(data.players.begin(), data.players.end(), player) != data.players.end()) return;
    data.players.push_back(player);
    // Calling the listener under this non-recursive mutex would deadlock as soon as it called
    // GetPlayers.
    listener = data.listener;
  }
  if (listener != nullptr) listener(player, true);
}

void CQXPlayerList::UnregisterPlayer(CQXAbstractVideoPlayer* player) {
  PlayerListData& data = GetPlayerListData();
  CQXPlayerList::Listener listener = nullptr;
  {
    std::lock_guard<std::mutex> lock(data.mutex);
    auto at = std::find(data.players.begin(), data.players.end(), player);
    if (at == data.players.end()) return;
    data.players.erase(at);
    listener = data.listener;
  }
  if (listener != nullptr) listener(player, false);
}

void CQXPlayerList::SetListener(Listener listener) {
  PlayerListData& data = GetPlayerListData();
  std::lock_guard<std::mutex> lock(data.mutex);
  data.listener = listener;
}

std::vector<CQXAbstractVideoPlayer*> CQXPlayerList::GetPlayers() {
  PlayerListData& data = GetPlayerListData();
  std::lock_guard<std::mutex> lock(data.mutex);
  // The copy is made before the lock is released, so callers can iterate it while the list
  // changes.
  return data.players;
}
