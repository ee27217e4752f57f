#pragma once
#include <string>
#include <vector>
#include "commands/CommandView.h"
#include "commands/PortChoice.h"

// Records what the commands show, in order.
class FakeView : public CommandView {
public:
    void setStatus(const std::string& text) override
    {
        statusText = text;
        events.push_back("status:" + text);
    }
    std::string status() const override { return statusText; }
    void showProgress() override
    {
        progressVisible = true;
        events.push_back("show");
    }
    void setProgress(int position) override
    {
        positions.push_back(position);
        events.push_back("pos:" + std::to_string(position));
    }
    void hideProgress() override
    {
        progressVisible = false;
        events.push_back("hide");
    }
    void showSupply(bool on) override
    {
        supplyOn = on;
        events.push_back(on ? "alim:on" : "alim:off");
    }
    void setGridColour(GridColour colour) override
    {
        gridColour = colour;
        events.push_back(colour == GridColour::Aqua    ? "grid:aqua"
                         : colour == GridColour::Green ? "grid:green"
                                                       : "grid:window");
    }
    void refreshGrid() override
    {
        ++refreshes;
        events.push_back("refresh");
    }
    void pauseMs(int ms) override { events.push_back("pause:" + std::to_string(ms)); }
    void showPortState(int index) override
    {
        portState = index;
        events.push_back("port:" + std::to_string(index));
    }
    int portChoice() const override { return choice; }
    void setPortChoice(int index) override
    {
        choice = index;
        events.push_back("choice:" + std::to_string(index));
    }

    std::string statusText = "Veuillez sélectionner le port parallèle actif...";
    bool progressVisible = false;
    bool supplyOn = false;
    GridColour gridColour = GridColour::Window;
    int refreshes = 0;
    int portState = -1;
    int choice = portchoice::kNone; // "A&ucun"
    std::vector<int> positions;
    std::vector<std::string> events;
};
