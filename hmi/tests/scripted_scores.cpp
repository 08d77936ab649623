#include "scripted_scores.h"

#include <placeholders.h>
#include <tqv/algo_requests.h>
#include <tqv/framework.h>

#include <gtest/gtest.h>
#include <tqv/ids.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hmitest {
namespace {

std::mutex g_mutex;
AlgorithmOutputs g_outputs;
DWORD g_vkrStatus = 0;
DWORD g_vkrStatusAnswer = TM_SUCCESS;

template <class T>
void UpdateInPlace(std::map<DWORD, T>& table, const std::map<DWORD, T>& values) {
  for (auto it = table.begin(); it != table.end();) {
    it = values.count(it->first) ? std::next(it) : table.erase(it);
  }
  for (const auto& [id, value] : values) table[id] = value;
}

}  // namespace

void AnswerAlgorithmFromTable() {
  using hu::placeholder::SetFunctionHook;
  SetFunctionHook("CTQVPresenter", FX_ALGO_GET_OUTPUT_REF, [](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* request = reinterpret_cast<AlgoOutputRequest*>(data);
    std::lock_guard<std::mutex> guard(g_mutex);
    if (request->dataType == 1 && g_outputs.bytes.count(request->outputId)) {
      request->address = &g_outputs.bytes[request->outputId];
      return TM_SUCCESS;
    }
    if (request->dataType == 4 && g_outputs.doubles.count(request->outputId)) {
      request->address = &g_outputs.doubles[request->outputId];
      return TM_SUCCESS;
    }
    return TM_ERR_GENERIC_ERROR;
  });
  SetFunctionHook("CTQVPresenter", FX_ALGO_GET_OUTPUT_DOUBLE, [](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* request = reinterpret_cast<AlgoOutputRequest*>(data);
    std::lock_guard<std::mutex> guard(g_mutex);
    if (!g_outputs.doubles.count(request->outputId)) return TM_ERR_GENERIC_ERROR;
    *static_cast<double*>(request->address) = g_outputs.doubles[request->outputId];
    return TM_SUCCESS;
  });
  SetFunctionHook("CVKRPresenter", FX_VKR_GET_OUTPUT_UINT, [](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* request = reinterpret_cast<AlgoOutputRequest*>(data);
    std::lock_guard<std::mutex> guard(g_mutex);
    if (!g_outputs.uints.count(request->outputId)) return TM_ERR_GENERIC_ERROR;
    *static_cast<DWORD*>(request->address) = g_outputs.uints[request->outputId];
    return TM_SUCCESS;
  });
  SetFunctionHook("CVKRPresenter", FX_VKR_GET_STATUS, [](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* request = reinterpret_cast<AlgoListRequest*>(data);
    std::lock_guard<std::mutex> guard(g_mutex);
    // The HMI asks with four words and a status preset to 8.
    if (request->count != 4 || *static_cast<DWORD*>(request->buffer) != 8) return TM_ERR_MISSING_ARGUMENT;
    *static_cast<DWORD*>(request->buffer) = g_vkrStatus;
    return g_vkrStatusAnswer;
  });
}

void SetAlgorithmOutputs(const AlgorithmOutputs& outputs) {
  std::lock_guard<std::mutex> guard(g_mutex);
  UpdateInPlace(g_outputs.doubles, outputs.doubles);
  UpdateInPlace(g_outputs.bytes, outputs.bytes);
  UpdateInPlace(g_outputs.uints, outputs.uints);
}

void SetVkrStatus(DWORD status, DWORD answer) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_vkrStatus = status;
  g_vkrStatusAnswer = answer;
}

bool RunOnWindowThread(HWND window, const std::function<void()>& work, DWORD ms,
                       const std::function<void()>& armed) {
  // One piece of work at a time: the timer procedure finds it here.
  static std::mutex serial;
  static std::mutex mutex;
  static std::condition_variable done;
  static const std::function<void()>* pending = nullptr;
  static bool finished = false;
  std::lock_guard<std::mutex> one(serial);
  std::unique_lock<std::mutex> lock(mutex);
  pending = &work;
  finished = false;
  SetTimer(window, 0x7E57, 0, [](HWND owner, UINT, UINT_PTR id, DWORD) {
    KillTimer(owner, id);
    // The work runs under the lock, so a caller that gave up waiting
    // cannot return while its work runs.
    std::lock_guard<std::mutex> guard(mutex);
    if (pending == nullptr) return;
    (*pending)();
    pending = nullptr;
    finished = true;
    done.notify_all();
  });
  if (armed) {
    lock.unlock();
    armed();
    lock.lock();
  }
  const bool ran = done.wait_for(lock, std::chrono::milliseconds(ms), [] { return finished; });
  if (!ran) pending = nullptr;
  return ran;
}

DWORD CallOnFacadeThread(CBaseModuleFacade* facade, DWORD id, void* parameter, const std::function<void()>& armed) {
  DWORD answer = 0;
  const bool ran = RunOnWindowThread(facade->FacadeWindow(), [&] { answer = facade->Command(id, parameter); }, 20000, armed);
  EXPECT_TRUE(ran) << "function " << id << " did not run on the facade's thread";
  return answer;
}

}  // namespace hmitest
