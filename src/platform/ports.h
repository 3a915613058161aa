// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's port numbers and register values the show programs, named once.
#pragma once

#include <cstdint>

// 8259 interrupt controller (master).
constexpr uint16_t PicCommandPort = 0x20;
constexpr uint16_t PicMaskPort = 0x21;
constexpr uint8_t PicEndOfInterrupt = 0x20;

// 8253 interval timer: channel 0 and the mode register.
constexpr uint16_t PitChannel0Port = 0x40;
constexpr uint16_t PitCommandPort = 0x43;
constexpr uint8_t PitChannel0Mode3 = 0x36;  // channel 0, low then high byte, square wave
// The timer's input clock: 1,193,180 PitUnits a second.
constexpr uint32_t PitUnitsPerSecond = 1193180;

// Keyboard controller.
constexpr uint16_t KeyboardDataPort = 0x60;
constexpr uint16_t KeyboardControlPort = 0x61;

// VGA sequencer, DAC, CRT controller and input status.
constexpr uint16_t SequencerIndexPort = 0x3C4;
constexpr uint16_t SequencerDataPort = 0x3C5;
constexpr uint8_t SequencerMapMask = 0x02;
constexpr uint16_t DacWriteIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;
constexpr uint16_t CrtIndexPort = 0x3D4;
constexpr uint16_t CrtDataPort = 0x3D5;
constexpr uint8_t CrtStartHigh = 0x0C;
constexpr uint8_t CrtStartLow = 0x0D;
constexpr uint16_t InputStatusPort = 0x3DA;
constexpr uint8_t VerticalRetraceBit = 0x08;
