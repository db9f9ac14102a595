#include "player/QxPlayerList.h"

#include <algorithm>
#include <mutex>

namespace {

struct PlayerListData {
  std::mutex mutex;
  std::vector<CQXAbstractVideoPlayer*> players;
};

PlayerListData& GetPlayerListData() {
  static PlayerListData data;
  return data;
}

}  // namespace

void CQXPlayerList::RegisterPlayer(CQXAbstractVideoPlayer* player) {
  if (player == nullptr) return;
  PlayerListData& data = GetPlayerListData();
  std::lock_guard<std::mutex> lock(data.mutex);
  if (std::find(data.players.begin(), data.players.end(), player) == data.players.end()) {
    data.players.push_back(player);
  }
}

void CQXPlayerList::UnregisterPlayer(CQXAbstractVideoPlayer* player) {
  PlayerListData& data = GetPlayerListData();
  std::lock_guard<std::mutex> lock(data.mutex);
  data.players.erase(std::remove(data.players.begin(), data.players.end(), player), data.players.end());
}

std::vector<CQXAbstractVideoPlayer*> CQXPlayerList::GetPlayers() {
  PlayerListData& data = GetPlayerListData();
  std::lock_guard<std::mutex> lock(data.mutex);
  return data.players;
}
