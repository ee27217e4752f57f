/*
 * Velkor's firmware for an Arduino Uno or Nano (ATmega328P, 16 MHz): the
 * board plays line states, shifts and samples that the program sends, and
 * knows nothing of any memory. The program stays the only place that knows
 * Microwire.
 *
 * Wiring: D8 -> CS, D9 -> CLK, D10 -> DI, D11 -> ORG, D12 <- DO, D13 -> the
 * memory's VCC (the board's LED shows the supply), A0 <- Busy/Ready of the
 * 59C parts (high = ready), GND -> GND. DO and Busy have the internal
 * pull-ups, so an empty socket reads 1 and a memory without a busy pin reads
 * ready.
 *
 * Serial link: 1 000 000 baud 8N1 (UBRR0 = 0, exact at 16 MHz).
 *
 * No byte is ever lost, by design rather than by speed. At 1 Mbaud a byte
 * arrives every 10 us and the USART holds only two:
 * - the receive interrupt moves each byte into a ring of ROOM bytes at once;
 *   nothing in this program keeps interrupts off for more than a few cycles
 *   (the pin states are held with the interrupts on: a state only lasts
 *   longer, never shorter);
 * - the program never has more than ROOM bytes in flight: it learns ROOM
 *   from the identity answer, sends a batch of at most ROOM bytes ending
 *   with SYNC, and sends nothing more until SYNC's answer has come back.
 *   SYNC is answered only once every byte before it has been taken from the
 *   ring, so the ring is empty when the next batch starts.
 * The ring can therefore never be full, and the USART's two bytes are read
 * long before a third one arrives.
 *
 * Commands (one byte, some followed by operands):
 *   0x00-0x1F  SET: the lines take the low five bits (bit 0 CS, 1 CLK, 2 DI,
 *              3 ORG, 4 VCC)
 *   0x20-0x3F  OUT n = (cmd & 0x1F) + 1 bits, then (n + 7) / 8 bytes, first
 *              bit in the top of the first byte: per bit, DI takes it (as
 *              CLK falls from the bit before), then CLK rises; CLK falls
 *              after the last
 *   0x40-0x5F  IN n = (cmd & 0x1F) + 1 bits: per bit, CLK rises and falls,
 *              then DO is sampled
 *   0x60       SAMPLE: DO is sampled
 *   0x61 l h   READY: polls the ready input (DO and Busy both high) every
 *              4 us while it reads ready, at most l + 256 h times, and
 *              answers how many polls did (two bytes, low first)
 *   0x62 l h   BUSY: the same while it reads busy
 *   0x63       SYNC: answers 0xA5 once everything before it is done
 *   0x64       WHO: answers "velkor-arduino <protocol> <room>\n"
 *   0x65       STATUS: answers DO in bit 0 and Busy in bit 1
 *   anything else: answered 0xEE
 * Samples are gathered eight to a byte, the first in the top bit, and a byte
 * goes out when full; READY, BUSY, SYNC and STATUS first send a partial byte padded
 * with zeros.
 *
 * Every state is held at least 1 us (16 cycles), and DO is sampled at least
 * 1 us after the clock falls (2 us after it rose): the slowest memory's
 * minimums, those of the 59C parts.
 * The supply and every line go low when the host has been silent for 2 s.
 */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <stdint.h>
#include <util/delay.h>

#ifndef PROTOCOL
#define PROTOCOL 1
#endif
#define ROOM 256
#define TX_SIZE 128

#define LINES_MASK 0x2F /* PB0-PB3 and PB5 */
#define DO_BIT (1 << PB4)
#define BUSY_BIT (1 << PC0)

/* ROOM is 256 and the ring starts on a 256-byte boundary: the indexes wrap
   by themselves, and the receive interrupt finds a byte's place as the low
   byte of its address. Not static: the interrupt names them. */
volatile uint8_t rx[ROOM] __attribute__((aligned(256)));
volatile uint8_t rxHead;
static uint8_t rxTail;
static volatile uint8_t tx[TX_SIZE];
static uint8_t txHead;
static volatile uint8_t txTail;

/* PORTB as last written: the lines, and the pull-up on DO. */
static volatile uint8_t port;
#define CLK_PIN (1 << PB1)
#define DI_PIN (1 << PB2)
#define HOLD_CYCLES 13
static uint8_t bits;
static uint8_t bitCount;

/* 2 s of host silence at 16 MHz / 1024: 31250 ticks of timer 1. */
#define SILENCE_TICKS 31250

/* A byte into the ring in 32 cycles, call and return included: none of
   these instructions touches the status register, so it is not saved. */
ISR(USART_RX_vect, ISR_NAKED)
{
    __asm__ volatile("push r24\n\t"
                     "push r30\n\t"
                     "push r31\n\t"
                     "lds r30, rxHead\n\t"
                     "ldi r31, hi8(rx)\n\t"
                     "lds r24, %[udr]\n\t"
                     "st Z+, r24\n\t"
                     "sts rxHead, r30\n\t"
                     "pop r31\n\t"
                     "pop r30\n\t"
                     "pop r24\n\t"
                     "reti\n\t" ::[udr] "n"(_SFR_MEM_ADDR(UDR0)));
}

ISR(USART_UDRE_vect)
{
    uint8_t tail = txTail;
    if (tail == txHead) {
        UCSR0B &= (uint8_t)~(1 << UDRIE0);
        return;
    }
    UDR0 = tx[tail];
    txTail = (uint8_t)((tail + 1) % TX_SIZE);
}

ISR(TIMER1_COMPA_vect)
{
    /* The host is gone: a powered memory must not be left behind. */
    port = DO_BIT;
    PORTB = DO_BIT;
}

static void send(uint8_t byte)
{
    uint8_t next = (uint8_t)((txHead + 1) % TX_SIZE);
    while (next == txTail)
        ;
    tx[txHead] = byte;
    txHead = next;
    UCSR0B |= (1 << UDRIE0);
}

static __attribute__((noinline)) void await(uint8_t tail)
{
    /* Asleep until a byte comes: interrupts go back on only with the
       instruction that precedes SLEEP, so a byte arriving in between still
       wakes it. */
    cli();
    while (tail == rxHead) {
        sleep_enable();
        sei();
        sleep_cpu();
        sleep_disable();
        cli();
    }
    sei();
}

static inline uint8_t receive(void)
{
    uint8_t tail = rxTail;
    if (tail == rxHead)
        await(tail);
    uint8_t byte = rx[tail];
    rxTail = (uint8_t)(tail + 1);
    return byte;
}

/* The state just written lasts at least 1 us (16 cycles): this wait and
   the few cycles of the next write. */
static inline void hold(void)
{
    __builtin_avr_delay_cycles(HOLD_CYCLES);
}

static inline void put(uint8_t value)
{
    port = value;
    PORTB = value;
    hold();
}

static void drive(uint8_t value)
{
    /* CS, CLK, DI and ORG are PB0-PB3 as in the command; VCC is PB5. */
    put((uint8_t)((value & 0x0F) | ((value & 0x10) << 1) | DO_BIT));
}

static inline void clockPulse(void)
{
    uint8_t p = port;
    put((uint8_t)(p | CLK_PIN));
    put((uint8_t)(p & (uint8_t)~CLK_PIN));
}

static inline void sample(uint8_t level)
{
    bits = (uint8_t)((bits << 1) | (level ? 1 : 0));
    if (++bitCount == 8) {
        send(bits);
        bits = 0;
        bitCount = 0;
    }
}

static void flushSamples(void)
{
    if (bitCount == 0)
        return;
    send((uint8_t)(bits << (8 - bitCount)));
    bits = 0;
    bitCount = 0;
}

static uint8_t readDo(void)
{
    return (PINB & DO_BIT) ? 1 : 0;
}

static uint8_t ready(void)
{
    return (PINB & DO_BIT) && (PINC & BUSY_BIT);
}

static void poll(uint8_t whileReady)
{
    uint16_t limit = receive();
    limit |= (uint16_t)receive() << 8;
    flushSamples();
    uint16_t count = 0;
    for (;;) {
        _delay_us(4);
        if (ready() != whileReady || count == limit)
            break;
        ++count;
    }
    send((uint8_t)count);
    send((uint8_t)(count >> 8));
}

static void who(void)
{
    static const char text[] = "velkor-arduino ";
    for (const char* c = text; *c; ++c)
        send((uint8_t)*c);
    send('0' + PROTOCOL);
    send(' ');
    uint16_t room = ROOM - 1; /* a full ring would look empty */
    char digits[6];
    uint8_t n = 0;
    do {
        digits[n++] = (char)('0' + room % 10);
        room /= 10;
    } while (room);
    while (n)
        send((uint8_t)digits[--n]);
    send('\n');
}

int main(void)
{
    DDRB = LINES_MASK;
    port = DO_BIT;
    PORTB = DO_BIT; /* every line low, the pull-up on DO */
    DDRC = 0;
    PORTC = BUSY_BIT;

    UBRR0 = 0;
    UCSR0A = 0;
    UCSR0C = (1 << UCSZ01) | (1 << UCSZ00);
    UCSR0B = (1 << RXEN0) | (1 << TXEN0) | (1 << RXCIE0);

    TCCR1A = 0;
    TCCR1B = (1 << WGM12) | (1 << CS12) | (1 << CS10);
    OCR1A = SILENCE_TICKS;
    TIMSK1 = (1 << OCIE1A);
    sei();

    for (;;) {
        uint8_t command = receive();
        TCNT1 = 0; /* the host is there */
        if (command < 0x20) {
            drive(command);
        } else if (command < 0x40) {
            uint8_t n = (uint8_t)((command & 0x1F) + 1);
            uint8_t byte = 0;
            /* Two states a bit: DI takes it as the clock falls from the bit
               before (1 us of set-up), then the clock is high; the clock
               falls with DI unchanged after the last one. */
            for (uint8_t i = 0; i < n; ++i) {
                if ((i & 7) == 0)
                    byte = receive();
                uint8_t p = (uint8_t)(port & (uint8_t)~(DI_PIN | CLK_PIN));
                if (byte & 0x80)
                    p |= DI_PIN;
                byte = (uint8_t)(byte << 1);
                put(p);
                put((uint8_t)(p | CLK_PIN));
            }
            put((uint8_t)(port & (uint8_t)~CLK_PIN));
        } else if (command < 0x60) {
            uint8_t n = (uint8_t)((command & 0x1F) + 1);
            for (uint8_t i = 0; i < n; ++i) {
                clockPulse();
                sample(readDo());
            }
        } else if (command == 0x60) {
            sample(readDo());
        } else if (command == 0x61 || command == 0x62) {
            poll(command == 0x61);
        } else if (command == 0x63) {
            flushSamples();
            send(0xA5);
        } else if (command == 0x64) {
            who();
        } else if (command == 0x65) {
            flushSamples();
            send((uint8_t)(readDo() | ((PINC & BUSY_BIT) ? 2 : 0)));
        } else {
            send(0xEE);
        }
    }
}
