# Sources of app/client (target OruApp).
