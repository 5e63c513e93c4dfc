#pragma once

#include "ui/chat/attachments_world.h"

#include "app/ui/root/navigator.h"
#include "fixtures/client_services.h"

#include <QCoreApplication>

namespace tazu::test {

// Bob's screen services and a route stack the viewers are pushed on.
class ViewerWorld : public AttachmentsWorld {
protected:
    void SetUp() override {
        AttachmentsWorld::SetUp();
        services = std::make_unique<ClientServices>(*bob);
        navigator.setHome(new QWidget);
        navigator.resize(800, 600);
        navigator.show();
    }
    void TearDown() override {
        while (navigator.depth() > 1) {
            navigator.pop();
        }
        // The popped pages and their players go before the services they use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        services.reset();
        AttachmentsWorld::TearDown();
    }

    std::unique_ptr<ClientServices> services;
    Navigator navigator;
};

} // namespace tazu::test
