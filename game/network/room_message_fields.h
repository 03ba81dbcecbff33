#pragma once
// The field list of each room record, written once: its name and its fields in wire order
// (element i of the record's array is field i). The codec's writer and reader, the field counts,
// the paths in its error messages and zp-wire's JSON all walk these lists.
//
//   RoomForEachField<RpcDataPlayerReady>([&](const auto& field) {
//     use(field.name, record.*field.member);
//     return true;  // false stops the walk
//   });
#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "game/network/room_messages.h"

/// One field of record R: its wire name and the member that holds it.
template <class R, class T>
struct RoomField {
  using Record = R;
  using Type = T;
  std::string_view name;
  T R::*member;
};

template <class R, class T>
constexpr RoomField<R, T> MakeRoomField(std::string_view name, T R::*member) {
  return {name, member};
}

/// The field list of a record kind: `kName` and the tuple `kFields`. Specialised below.
template <class R>
struct RoomRecordFields;

/// True for the five records.
template <class T>
concept RoomRecord = requires {
  RoomRecordFields<T>::kFields;
};

template <>
struct RoomRecordFields<RpcDataPlayerReady> {
  using R = RpcDataPlayerReady;
  static constexpr std::string_view kName = "RpcDataPlayerReady";
  static constexpr auto kFields = std::make_tuple(  //
      MakeRoomField("name", &R::name),              //
      MakeRoomField("color", &R::color),            //
      MakeRoomField("template_name", &R::template_name));
};

template <>
struct RoomRecordFields<RpcDataPlayerReadyResponse> {
  using R = RpcDataPlayerReadyResponse;
  static constexpr std::string_view kName = "RpcDataPlayerReadyResponse";
  static constexpr auto kFields = std::make_tuple(                    //
      MakeRoomField("match_started", &R::match_started),              //
      MakeRoomField("stage_1_lapsed_time", &R::stage_1_lapsed_time),  //
      MakeRoomField("next_ranks", &R::next_ranks));
};

template <>
struct RoomRecordFields<RpcDataPlayerUpdateAction> {
  using R = RpcDataPlayerUpdateAction;
  static constexpr std::string_view kName = "RpcDataPlayerUpdateAction";
  static constexpr auto kFields = std::make_tuple(            //
      MakeRoomField("occurred_time", &R::occurred_time),      //
      MakeRoomField("type", &R::type),                        //
      MakeRoomField("server_type", &R::server_type),          //
      MakeRoomField("bool_property", &R::bool_property),      //
      MakeRoomField("string_property", &R::string_property),  //
      MakeRoomField("int_property", &R::int_property),        //
      MakeRoomField("float_property", &R::float_property),    //
      MakeRoomField("other_properties", &R::other_properties));
};

template <>
struct RoomRecordFields<RpcDataPlayerUpdate> {
  using R = RpcDataPlayerUpdate;
  static constexpr std::string_view kName = "RpcDataPlayerUpdate";
  static constexpr auto kFields = std::make_tuple(              //
      MakeRoomField("lapsed_time", &R::lapsed_time),            //
      MakeRoomField("stage", &R::stage),                        //
      MakeRoomField("rank_stage_1", &R::rank_stage_1),          //
      MakeRoomField("rank_stage_2", &R::rank_stage_2),          //
      MakeRoomField("position_x_fixed", &R::position_x_fixed),  //
      MakeRoomField("position_y_fixed", &R::position_y_fixed),  //
      MakeRoomField("position_z_fixed", &R::position_z_fixed),  //
      MakeRoomField("position", &R::position),                  //
      MakeRoomField("forward", &R::forward),                    //
      MakeRoomField("actions", &R::actions));
};

template <>
struct RoomRecordFields<RpcDataPlayersUpdate> {
  using R = RpcDataPlayersUpdate;
  static constexpr std::string_view kName = "RpcDataPlayersUpdate";
  static constexpr auto kFields = std::make_tuple(MakeRoomField("datas", &R::datas));
};

/// Number of fields of record R (the length of its array on the wire).
template <RoomRecord R>
inline constexpr size_t kRoomFieldCount =
    std::tuple_size_v<std::remove_const_t<decltype(RoomRecordFields<R>::kFields)>>;

/// Field I of record R, and the type of its member.
template <RoomRecord R, size_t I>
inline constexpr auto kRoomField = std::get<I>(RoomRecordFields<R>::kFields);
template <RoomRecord R, size_t I>
using RoomFieldType = typename std::remove_cvref_t<decltype(kRoomField<R, I>)>::Type;

/// The wire names of R's fields, in order.
template <RoomRecord R>
inline constexpr auto kRoomFieldNames = std::apply(
    [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
    RoomRecordFields<R>::kFields);

/// Calls `visit(field)` for each field of R in wire order while it returns true; returns
/// whether every call did.
template <RoomRecord R, class F>
constexpr bool RoomForEachField(F&& visit) {
  return std::apply([&](const auto&... f) { return (visit(f) && ...); },
                    RoomRecordFields<R>::kFields);
}
